import QtQuick

// "Нет аккаунта? " followed by a red action word; the whole line reacts.
Item {
    id: root
    property string prefix
    property string action
    property color actionColor: AppTheme.palette.linkRed
    signal activated()

    implicitWidth: line.implicitWidth
    activeFocusOnTab: enabled
    Accessible.role: Accessible.Link
    Accessible.name: root.prefix + root.action
    Accessible.onPressAction: root.activated()
    Keys.onReturnPressed: root.activated()
    Keys.onEnterPressed: root.activated()
    Keys.onSpacePressed: root.activated()
    FocusRing { target: line; focusItem: root; targetRadius: AppTheme.radius.xs }
    implicitHeight: line.implicitHeight + 16

    Row {
        id: line
        anchors.centerIn: parent
        Text {
            textFormat: Text.PlainText
            text: root.prefix
            color: AppTheme.white(0.5)
            font.pixelSize: AppTheme.textSize.body
        }
        Text {
            textFormat: Text.PlainText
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
