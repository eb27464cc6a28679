import QtQuick
import Lirano.Components

// A shimmering block standing in for a picture while it loads. Runs only while visible.
Rectangle {
    id: shimmer
    color: AppTheme.messaging.shimmerBase
    clip: true
    Rectangle {
        id: band
        width: shimmer.width * 0.6
        height: shimmer.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 0.5; color: AppTheme.messaging.shimmerHighlight }
            GradientStop { position: 1.0; color: "transparent" }
        }
        NumberAnimation on x {
            from: -band.width
            to: shimmer.width
            duration: 1200
            loops: Animation.Infinite
            running: shimmer.visible
        }
    }
}
