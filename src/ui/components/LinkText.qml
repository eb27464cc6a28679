import QtQuick

// "Нет аккаунта? " followed by a red action word.
Row {
    id: root
    property string prefix
    property string action
    property color actionColor: "#D32F2F"
    signal activated()

    spacing: 0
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
        MouseArea {
            anchors.fill: parent
            anchors.margins: -8
            cursorShape: Qt.PointingHandCursor
            enabled: root.enabled
            onClicked: root.activated()
        }
    }
}
