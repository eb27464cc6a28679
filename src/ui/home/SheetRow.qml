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
    leftPadding: AppTheme.space.x4l
    rightPadding: AppTheme.space.x4l
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    text: title
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.name: title
    Accessible.description: subtitle
    FocusRing { anchors.leftMargin: AppTheme.space.l - AppTheme.focus.gap; anchors.rightMargin: AppTheme.space.l - AppTheme.focus.gap }

    background: Rectangle {
        anchors.fill: parent
        anchors.leftMargin: AppTheme.space.l
        anchors.rightMargin: AppTheme.space.l
        radius: AppTheme.radius.l
        color: row.selected ? AppTheme.home.selectedFill
                            : (row.hovered || row.activeFocus) ? AppTheme.home.rowFill : "transparent"
    }
    contentItem: RowLayout {
        spacing: AppTheme.space.xl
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
            spacing: AppTheme.space.xxs
            Text {
                Layout.fillWidth: true
                text: row.title
                color: row.selected ? AppTheme.palette.blue : AppTheme.palette.text
                font.pixelSize: AppTheme.textSize.label
                font.weight: row.selected ? Font.Bold : Font.Medium
                elide: Text.ElideRight
                FullTextTip {}
                textFormat: Text.PlainText
            }
            RowLayout {
                visible: row.subtitle.length > 0
                spacing: AppTheme.space.s
                Rectangle {
                    visible: row.dotColor.a > 0
                    width: 8
                    height: 8
                    radius: AppTheme.radius.xs
                    color: row.dotColor
                }
                Text {
                    textFormat: Text.PlainText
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
            size: AppTheme.iconSize.m
        }
    }
}
