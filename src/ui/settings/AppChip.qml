import QtQuick
import QtQuick.Controls.Basic
import Lirano.Components

// A small rounded chip of an application; a selected one (already listed) is teal with a check
// mark and does nothing when tapped.
AbstractButton {
    id: chip
    property bool selected: false
    implicitHeight: 32
    implicitWidth: row.implicitWidth + 24
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: chip.clicked()
    Keys.onEnterPressed: chip.clicked()
    Accessible.name: text
    Accessible.description: selected ? "Уже в списке" : "Добавить в список"
    FocusRing { targetRadius: chip.implicitHeight / 2 }

    background: Rectangle {
        radius: chip.implicitHeight / 2
        color: chip.selected ? AppTheme.settingsCard.selectedTint : AppTheme.settingsCard.chip
        border.color: chip.selected ? AppTheme.settingsCard.selectedBorder
                    : chip.visualFocus ? AppTheme.palette.blue : AppTheme.settingsCard.chipBorder
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: AppTheme.space.xs
            Icon {
                visible: chip.selected
                name: "check"
                color: AppTheme.settingsCard.selectedBorder
                size: AppTheme.iconSize.xxs
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                text: chip.text
                color: chip.selected ? AppTheme.palette.text : AppTheme.white(0.8)
                font.pixelSize: AppTheme.textSize.note
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
