import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components

// One bound device; this computer is tinted blue. While it is being unbound the card fades to
// half opacity and a spinner stands in for the unbind button.
Rectangle {
    id: card
    required property string deviceId
    required property string title
    required property string subtitle
    required property string icon
    required property string status
    required property bool current
    required property bool unbinding
    signal unbindRequested(string deviceId)

    objectName: "deviceCard_" + deviceId
    implicitHeight: row.implicitHeight + 28
    radius: AppTheme.radius.xl
    color: current ? AppTheme.alpha(AppTheme.palette.blueWash, 0.12) : AppTheme.darkTheme.card.color
    border.color: current ? AppTheme.alpha(AppTheme.palette.blueWash, 0.45) : AppTheme.white(0.06)
    opacity: unbinding ? 0.5 : 1.0
    Behavior on opacity { NumberAnimation { duration: 300 } }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: AppTheme.space.xl
        spacing: AppTheme.space.l
        Rectangle {
            width: 40
            height: 40
            radius: AppTheme.radius.ml
            color: AppTheme.white(0.06)
            Icon {
                anchors.centerIn: parent
                name: card.icon
                color: card.current ? AppTheme.palette.blue : AppTheme.white(0.75)
                size: AppTheme.iconSize.ml
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: AppTheme.space.xxs
            RowLayout {
                // Narrower than its title, the row elides the title and keeps the badge beside it.
                Layout.fillWidth: true
                spacing: AppTheme.space.m
                Text {
                    objectName: "deviceTitle"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    // Whole pixels: the layout rounds, and a fraction short would elide.
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: card.title
                    color: AppTheme.palette.text
                    font.pixelSize: AppTheme.textSize.label
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    FullTextTip {}
                }
                Rectangle {
                    visible: card.current
                    implicitWidth: thisText.implicitWidth + 12
                    implicitHeight: 18
                    radius: implicitHeight / 2
                    color: AppTheme.alpha(AppTheme.palette.blueWash, 0.25)
                    Text {
                        id: thisText
                        anchors.centerIn: parent
                        text: "Текущее"
                        color: AppTheme.palette.blue
                        font.pixelSize: AppTheme.textSize.caption
                        font.weight: Font.Bold
                    }
                }
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: card.subtitle.length > 0
                text: card.subtitle
                color: AppTheme.palette.textFaint
                font.pixelSize: AppTheme.textSize.small
                elide: Text.ElideRight
                FullTextTip {}
            }
            Text {
                objectName: "deviceStatus"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: card.status
                color: AppTheme.palette.textMuted
                font.pixelSize: AppTheme.textSize.small
            }
        }
        Item {
            implicitWidth: 40
            implicitHeight: 40
            ProgressRing {
                objectName: "unbindSpinner"
                anchors.centerIn: parent
                visible: card.unbinding
                color: AppTheme.palette.errorRed
                size: AppTheme.iconSize.m
            }
            ToolButton {
                objectName: "unbindButton"
                text: "Отвязать"
                Accessible.description: card.title
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                FocusRing { targetRadius: AppTheme.radius.x4l }
                anchors.fill: parent
                visible: !card.unbinding
                ToolTip.visible: hovered
                ToolTip.text: "Отвязать"
                Accessible.name: "Отвязать"
                onClicked: card.unbindRequested(card.deviceId)
                contentItem: Item { Icon { anchors.centerIn: parent; name: "chain_off"; color: AppTheme.palette.errorRed; size: AppTheme.iconSize.ml } }
                background: Rectangle {
                    radius: AppTheme.radius.x4l
                    color: parent.down ? AppTheme.alpha(AppTheme.palette.errorWash, 0.2)
                         : parent.hovered ? AppTheme.alpha(AppTheme.palette.errorWash, 0.1) : "transparent"
                }
            }
        }
    }
}
