import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components

// One choice of a picker sheet: a leading mark, the title (bold with a check when selected)
// and an optional subtitle with a coloured dot.
AbstractButton {
    id: row
    property Component leading
    property bool selected: false
    property string title
    property string subtitle
    property color dotColor: "transparent"

    implicitHeight: 60
    leftPadding: 24
    rightPadding: 24
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        radius: 12
        color: row.selected ? AppTheme.home.selectedFill
                            : (row.hovered || row.activeFocus) ? AppTheme.home.rowFill : "transparent"
    }
    contentItem: RowLayout {
        spacing: 14
        Item {
            Layout.preferredWidth: 34
            Layout.preferredHeight: 34
            Loader {
                anchors.centerIn: parent
                sourceComponent: row.leading
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: row.title
                color: row.selected ? AppTheme.palette.blue : AppTheme.palette.text
                font.pixelSize: AppTheme.textSize.label
                font.weight: row.selected ? Font.Bold : Font.Medium
                elide: Text.ElideRight
            }
            RowLayout {
                visible: row.subtitle.length > 0
                spacing: 6
                Rectangle {
                    visible: row.dotColor.a > 0
                    width: 8
                    height: 8
                    radius: 4
                    color: row.dotColor
                }
                Text {
                    text: row.subtitle
                    color: row.dotColor.a > 0 ? row.dotColor : AppTheme.palette.textMuted
                    font.pixelSize: AppTheme.textSize.small
                }
            }
        }
        Icon {
            visible: row.selected
            name: "check"
            color: AppTheme.palette.blue
            size: 20
        }
    }
}
