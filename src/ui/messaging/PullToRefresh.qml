import QtQuick
import Lirano.Components

// Pull-to-refresh for a list: pulling the list down past `threshold` and letting go calls
// `refresh`; a ring shows the pull.
Item {
    id: pull
    required property Flickable flickable
    property real threshold: 70
    signal refresh()

    readonly property real distance: Math.max(0, -(flickable.contentY - flickable.originY))
    anchors.top: flickable.top
    anchors.horizontalCenter: flickable.horizontalCenter
    width: 32
    height: 32
    visible: distance > 4
    opacity: Math.min(1, distance / threshold)

    ProgressRing { anchors.centerIn: parent; size: AppTheme.iconSize.l; color: AppTheme.palette.blue }

    Connections {
        target: pull.flickable
        function onDraggingChanged() {
            if (!pull.flickable.dragging && pull.distance >= pull.threshold)
                pull.refresh()
        }
    }
}
