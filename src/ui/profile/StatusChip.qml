import QtQuick
import Lirano.Components

// A small rounded label in green (good) or red (bad), or orange for waiting.
Rectangle {
    id: chip
    property alias text: label.text
    property color tone: AppTheme.palette.green

    implicitWidth: label.implicitWidth + 20
    implicitHeight: 24
    radius: AppTheme.radius.l
    color: AppTheme.alpha(tone, 0.15)
    border.color: AppTheme.alpha(tone, 0.5)

    Text {
        id: label
        anchors.centerIn: parent
        color: chip.tone
        font.pixelSize: AppTheme.darkTheme.textTheme.bodySmall
        font.weight: Font.Bold
    }
}
