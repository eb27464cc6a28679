import QtQuick

// "Нет аккаунта? " followed by a red action word; the whole line reacts.
Item {
    id: root
    property string prefix
    property string action
    property color actionColor: AppTheme.palette.linkRed
    signal activated()

    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight + 16

    Row {
        id: line
        anchors.centerIn: parent
        Text {
            text: root.prefix
            color: AppTheme.white(0.5)
            font.pixelSize: AppTheme.textSize.body
        }
        Text {
            text: root.action
            color: root.actionColor
            font.pixelSize: AppTheme.textSize.body
            font.weight: Font.Bold
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        enabled: root.enabled
        onClicked: root.activated()
    }
}
