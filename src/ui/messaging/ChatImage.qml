import QtQuick
import Lirano.Components

// A picture in a bubble or the full view: loaded (cached, decoded at `decodeWidth`), with the
// shimmer while loading and the broken-image icon when it cannot be shown.
Item {
    id: root
    property string source
    property bool refused: false
    property int decodeWidth: 400
    property int brokenSize: AppTheme.iconSize.big
    property bool spinner: false
    readonly property bool broken: refused || image.status === Image.Error
    readonly property bool ready: image.status === Image.Ready
    readonly property real aspect: ready && image.implicitWidth > 0
                                   ? image.implicitHeight / image.implicitWidth : 0.75

    Image {
        id: image
        objectName: "chatImage"
        anchors.fill: parent
        source: root.refused ? "" : root.source
        sourceSize.width: root.decodeWidth
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        cache: true
        visible: root.ready
    }
    ChatShimmer {
        anchors.fill: parent
        radius: AppTheme.messaging.imageRadius
        visible: !root.spinner && !root.broken && !root.ready
    }
    ProgressRing {
        anchors.centerIn: parent
        size: AppTheme.iconSize.xxl
        color: AppTheme.palette.text
        visible: root.spinner && !root.broken && !root.ready
    }
    Icon {
        objectName: "brokenImage"
        anchors.centerIn: parent
        name: "broken_image"
        size: root.brokenSize
        color: AppTheme.palette.textMuted
        visible: root.broken
    }
}
