import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A card that opens something: icon, title, subtitle and a chevron; the whole card is tappable
// (and reachable with Tab, Enter or Space).
AbstractButton {
    id: card
    property string iconName
    property color iconColor: AppTheme.palette.lightBlue
    property string title
    property string subtitle
    readonly property QtObject style: AppTheme.settingsCard

    implicitHeight: row.implicitHeight + 2 * style.padding
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Keys.onReturnPressed: card.clicked()
    Keys.onEnterPressed: card.clicked()
    text: title
    Accessible.name: title
    Accessible.description: subtitle
    FocusRing { targetRadius: card.style.radius }

    background: Rectangle {
        radius: card.style.radius
        color: card.style.color
        border.color: card.visualFocus ? AppTheme.palette.blue : card.style.border
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: AppTheme.palette.text
            opacity: card.down ? 0.08 : card.hovered ? 0.03 : 0
        }
    }

    contentItem: Item {
        implicitHeight: row.implicitHeight
        RowLayout {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: AppTheme.space.xl
            Rectangle {
                implicitWidth: card.style.iconBox
                implicitHeight: card.style.iconBox
                radius: card.style.iconBoxRadius
                color: AppTheme.alpha(card.iconColor, card.style.iconTint)
                Icon {
                    anchors.centerIn: parent
                    name: card.iconName
                    color: card.iconColor
                    size: card.style.iconSize
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: AppTheme.space.xs
                Text {
                    objectName: card.objectName + "Title"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: card.title
                    color: AppTheme.palette.text
                    font.pixelSize: card.style.navTitleSize
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: card.objectName + "Subtitle"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: card.subtitle
                    color: card.style.subtitle
                    font.pixelSize: card.style.navSubtitleSize
                    wrapMode: Text.Wrap
                }
            }
            Icon {
                name: "chevron_right"
                color: AppTheme.palette.textFaint
                size: AppTheme.iconSize.m
            }
        }
    }

    padding: style.padding
}
