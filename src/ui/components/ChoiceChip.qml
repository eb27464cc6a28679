import QtQuick
import QtQuick.Controls.Basic

// A selectable chip.
AbstractButton {
    id: chip
    property bool selected: false
    property string iconName
    checkable: false
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.RadioButton
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: selected
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    FocusRing { targetRadius: chip.implicitHeight / 2 }
    implicitHeight: 38
    implicitWidth: row.implicitWidth + 28

    background: Rectangle {
        radius: chip.implicitHeight / 2
        color: chip.selected ? AppTheme.alpha(AppTheme.palette.primaryWash, 0.35) : AppTheme.white(0.06)
        border.color: chip.selected ? AppTheme.palette.blue : AppTheme.white(0.12)
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: AppTheme.space.s
            Icon {
                visible: chip.iconName.length > 0
                name: chip.iconName
                size: AppTheme.iconSize.s
                color: chip.selected ? AppTheme.palette.blue : AppTheme.white(0.7)
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                text: chip.text
                color: chip.selected ? AppTheme.palette.text : AppTheme.white(0.75)
                font.pixelSize: AppTheme.textSize.body
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
