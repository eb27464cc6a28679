import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components

// One plan on sale. Every text and role comes from the screen's model.
Rectangle {
    id: card
    required property string code
    required property string name
    required property string subtitle
    required property bool current
    required property string accent
    required property string accentIcon
    required property bool creamButton
    required property bool discounted
    required property string priceText
    required property string struckPriceText
    required property string discountBadge
    required property bool hasButton
    required property string buttonText
    signal payRequested(string code)

    readonly property color tone: AppTheme.accent(accent)

    objectName: "planCard_" + code
    implicitHeight: column.implicitHeight + 32
    radius: AppTheme.darkTheme.card.radius
    color: AppTheme.darkTheme.card.color
    border.color: current ? tone : AppTheme.alpha(tone, 0.25)
    border.width: current ? 2 : 1

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: AppTheme.space.xxl
        spacing: AppTheme.space.xl

        RowLayout {
            spacing: AppTheme.space.l
            Rectangle {
                width: 48
                height: 48
                radius: AppTheme.radius.l
                color: AppTheme.alpha(card.tone, 0.15)
                Icon { anchors.centerIn: parent; name: card.accentIcon; color: card.tone; size: AppTheme.iconSize.xl }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: AppTheme.space.textGap
                RowLayout {
                    spacing: AppTheme.space.m
                    Text {
                        objectName: "planName"
                        textFormat: Text.PlainText
                        text: card.name
                        color: AppTheme.palette.text
                        font.pixelSize: AppTheme.textSize.cardTitle
                        font.weight: Font.Bold
                    }
                    Rectangle {
                        objectName: "currentBadge"
                        visible: card.current
                        implicitWidth: currentText.implicitWidth + 14
                        implicitHeight: 20
                        radius: AppTheme.radius.ml
                        color: AppTheme.alpha(AppTheme.palette.greenWash, 0.18)
                        Text {
                            id: currentText
                            anchors.centerIn: parent
                            text: "Текущий"
                            color: AppTheme.palette.green
                            font.pixelSize: AppTheme.textSize.caption
                            font.weight: Font.Bold
                        }
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: card.subtitle
                    color: AppTheme.palette.textMuted
                    font.pixelSize: AppTheme.textSize.note
                    elide: Text.ElideRight
                    FullTextTip {}
                }
            }
            ColumnLayout {
                spacing: 1
                Rectangle {
                    Layout.alignment: Qt.AlignRight
                    visible: card.discounted
                    implicitWidth: badgeText.implicitWidth + 10
                    implicitHeight: 18
                    radius: AppTheme.radius.s
                    color: AppTheme.alpha(AppTheme.palette.greenWash, 0.18)
                    Text {
                        id: badgeText
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: card.discountBadge
                        color: AppTheme.palette.green
                        font.pixelSize: AppTheme.textSize.caption
                        font.weight: Font.Bold
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignRight
                    visible: card.discounted
                    text: card.struckPriceText
                    color: AppTheme.alpha(AppTheme.palette.errorWash, 0.6)
                    font.pixelSize: AppTheme.textSize.note
                    font.strikeout: true
                }
                Text {
                    objectName: "planPrice"
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignRight
                    text: card.priceText
                    color: card.discounted ? AppTheme.palette.green : card.tone
                    font.pixelSize: AppTheme.textSize.title
                    font.weight: Font.ExtraBold
                }
                Text {
                    Layout.alignment: Qt.AlignRight
                    text: "/мес"
                    color: AppTheme.palette.textMuted
                    font.pixelSize: AppTheme.textSize.small
                }
            }
        }

        PrimaryButton {
            objectName: "planButton"
            Accessible.name: card.buttonText + ": " + card.name
            Accessible.description: card.priceText + " в месяц" + (card.discounted ? ", без скидки " + card.struckPriceText : "")
                + (card.subtitle.length > 0 ? ". " + card.subtitle : "")
            Layout.fillWidth: true
            visible: card.hasButton
            text: card.buttonText
            fillColor: card.tone
            textColor: card.creamButton ? AppTheme.palette.cream : AppTheme.darkTheme.elevatedButton.foreground
            topPadding: AppTheme.space.l
            bottomPadding: AppTheme.space.l
            onClicked: card.payRequested(card.code)
        }
    }
}
