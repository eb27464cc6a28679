import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components

// Entering a promo code: Enter or the check button applies; the controller's result in green,
// the section's own error in red.
AppCard {
    id: section
    required property var model // SubscriptionScreenModel
    readonly property bool applying: model.state.promoApplying

    implicitHeight: column.implicitHeight + 32

    // A success empties the field.
    readonly property int clears: model.promoFieldClears
    onClearsChanged: field.text = ""

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: AppTheme.space.xxl
        spacing: AppTheme.space.l
        RowLayout {
            spacing: AppTheme.space.m
            Icon { name: "gift"; color: AppTheme.palette.blue; size: AppTheme.iconSize.m }
            Text {
                text: "Промокод"
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.textSize.large
                font.weight: Font.Bold
            }
        }
        RowLayout {
            spacing: AppTheme.space.ml
            AppTextField {
                id: field
                objectName: "promoField"
                Layout.fillWidth: true
                label: "Введите промокод"
                dimLabel: true
                enabled: !section.applying
                inputMethodHints: Qt.ImhUppercaseOnly
                onAccepted: section.model.applyPromo(field.text)
            }
            AbstractButton {
                objectName: "promoApply"
                text: "Применить промокод"
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                FocusRing { targetRadius: AppTheme.darkTheme.elevatedButton.radius }
                implicitWidth: 58
                implicitHeight: 58
                enabled: !section.applying
                Accessible.name: "Применить промокод"
                onClicked: section.model.applyPromo(field.text)
                background: Rectangle {
                    radius: AppTheme.darkTheme.elevatedButton.radius
                    color: AppTheme.darkTheme.primaryColor
                    opacity: parent.enabled ? (parent.down ? 0.8 : 1.0) : 0.5
                }
                contentItem: Item {
                    Icon {
                        anchors.centerIn: parent
                        visible: !section.applying
                        name: "check"
                        color: AppTheme.darkTheme.elevatedButton.foreground
                        size: AppTheme.iconSize.l
                    }
                    ProgressRing {
                        objectName: "promoSpinner"
                        anchors.centerIn: parent
                        visible: section.applying
                        color: AppTheme.darkTheme.elevatedButton.foreground
                        size: AppTheme.iconSize.ml
                    }
                }
            }
        }
        Text {
            objectName: "promoResult"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: text.length > 0
            text: section.model.state.promoResult
            color: AppTheme.palette.green
            font.pixelSize: AppTheme.textSize.note
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "promoError"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: text.length > 0
            text: section.model.state.promoError
            color: AppTheme.palette.errorRed
            font.pixelSize: AppTheme.textSize.note
            wrapMode: Text.Wrap
        }
    }
}
