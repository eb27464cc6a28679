import QtQuick
import Lirano.Components

// A bubble's background: rounded by 16 except the bottom corner on the sender's side (4).
// Drawn opaque inside one layer so the overlapping parts blend once.
Item {
    id: shape
    property bool own: false
    readonly property QtObject style: AppTheme.messaging
    opacity: own ? style.ownBubbleOpacity : style.otherBubbleOpacity
    layer.enabled: true
    Rectangle {
        anchors.fill: parent
        radius: shape.style.bubbleRadius
        color: shape.own ? shape.style.ownBubble : shape.style.otherBubble
    }
    Rectangle {
        width: shape.style.bubbleRadius
        height: shape.style.bubbleRadius
        anchors.bottom: parent.bottom
        anchors.right: shape.own ? parent.right : undefined
        anchors.left: shape.own ? undefined : parent.left
        radius: shape.style.bubbleTailRadius
        color: shape.own ? shape.style.ownBubble : shape.style.otherBubble
    }
}
