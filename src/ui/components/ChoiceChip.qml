import QtQuick
import QtQuick.Controls.Basic

// A selectable chip.
AbstractButton {
    id: chip
    property bool selected: false
    property string iconName
    checkable: false
    implicitHeight: 38
    implicitWidth: row.implicitWidth + 28

    background: Rectangle {
        radius: 19
        color: chip.selected ? Qt.rgba(0.10, 0.36, 0.77, 0.35) : Qt.rgba(1, 1, 1, 0.06)
        border.color: chip.selected ? "#4A9FFF" : Qt.rgba(1, 1, 1, 0.12)
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Icon {
                visible: chip.iconName.length > 0
                name: chip.iconName
                size: 18
                color: chip.selected ? "#4A9FFF" : Qt.rgba(1, 1, 1, 0.7)
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: chip.text
                color: chip.selected ? "white" : Qt.rgba(1, 1, 1, 0.75)
                font.pixelSize: 14
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
