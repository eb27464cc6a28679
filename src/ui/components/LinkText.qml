import QtQuick

// "Нет аккаунта? " followed by a red action word; the whole line reacts.
Item {
    id: root
    property string prefix
    property string action
    property color actionColor: "#D32F2F"
    signal activated()

    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight + 16

    Row {
        id: line
        anchors.centerIn: parent
        Text {
            text: root.prefix
            color: Qt.rgba(1, 1, 1, 0.5)
            font.pixelSize: 14
        }
        Text {
            text: root.action
            color: root.actionColor
            font.pixelSize: 14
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
