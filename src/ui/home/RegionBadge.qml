import QtQuick
import Lirano.Components

// A region code in capitals in a small bordered box, 6 wider and 2 taller than `size`.
Rectangle {
    property string code
    property int size: AppTheme.iconSize.s
    width: Math.max(size, codeText.implicitWidth) + 6
    height: size + 2
    radius: AppTheme.radius.xs
    color: "transparent"
    border.width: 1
    border.color: AppTheme.home.flagBorder
    Text {
        id: codeText
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: parent.code
        color: AppTheme.palette.text
        font.pixelSize: Math.round(parent.size * 0.55)
        font.weight: Font.Bold
    }
}
