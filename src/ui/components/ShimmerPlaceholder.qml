import QtQuick

// Stands in for an image while it loads: a faded outlined picture over a bright band that
// sweeps from left to right every 1.2 s. The animation runs only while the placeholder is
// shown in a visible window and ends with it.
Rectangle {
    id: shimmer
    implicitWidth: AppTheme.shimmer.width
    implicitHeight: AppTheme.shimmer.height
    radius: AppTheme.shimmer.radius
    clip: true
    // The gradient's ends, also what lies beyond them.
    color: AppTheme.shimmer.dim

    // v in 0..1: the gradient runs from 2v - 1 to 2v in the box's own -1..+1 coordinates,
    // that is over [v, v + 0.5] of the width.
    property real phase: 0

    Rectangle {
        objectName: "shimmerBand"
        x: shimmer.phase * shimmer.width
        width: shimmer.width / 2
        height: shimmer.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: AppTheme.shimmer.dim }
            GradientStop { position: 0.5; color: AppTheme.shimmer.bright }
            GradientStop { position: 1.0; color: AppTheme.shimmer.dim }
        }
    }

    NumberAnimation on phase {
        from: 0
        to: 1
        duration: AppTheme.shimmer.periodMs
        loops: Animation.Infinite
        running: shimmer.visible && shimmer.Window.window !== null
                 && shimmer.Window.window.visibility !== Window.Hidden
                 && shimmer.Window.window.visibility !== Window.Minimized
    }

    Icon {
        anchors.centerIn: parent
        name: "image"
        size: AppTheme.shimmer.iconSize
        color: AppTheme.shimmer.icon
    }
}
