import QtQuick
import QtQuick.Layouts
import Lirano.Components

// The connection status: shield, title, subtitle and the ON / ... / OFF pill. While
// connecting, its background and border follow the pulse.
AppCard {
    id: card
    property bool filled: false
    property string title
    property string subtitle
    property string pill
    property bool pulsing: false
    property real pulse: 0

    implicitHeight: 72
    readonly property color tint: AppTheme.home.pulseTint
    color: pulsing ? AppTheme.alpha(tint, 0.06 + 0.10 * pulse) : AppTheme.darkTheme.card.color
    border.width: 1
    border.color: pulsing ? AppTheme.alpha(tint, 0.2 + 0.5 * pulse)
                          : filled ? AppTheme.alpha(tint, 0.35) : AppTheme.home.cardBorder

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: AppTheme.space.xxl
        anchors.rightMargin: AppTheme.space.xxl
        spacing: AppTheme.space.xl
        Icon {
            objectName: "statusIcon"
            name: card.filled ? "shield" : "shield_outline"
            color: card.filled ? AppTheme.palette.blue : AppTheme.palette.textMuted
            size: AppTheme.iconSize.status
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: AppTheme.space.xxs
            Text {
                objectName: "statusTitle"
                textFormat: Text.PlainText
                text: card.title
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.textSize.cardTitle
                font.weight: Font.Bold
            }
            Text {
                objectName: "statusSubtitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: card.subtitle
                color: AppTheme.palette.textMuted
                font.pixelSize: AppTheme.textSize.note
                elide: Text.ElideRight
                FullTextTip {}
            }
        }
        Rectangle {
            objectName: "statusPill"
            implicitWidth: Math.max(46, pillText.implicitWidth + 20)
            implicitHeight: 26
            radius: implicitHeight / 2
            readonly property color tone: card.filled ? AppTheme.palette.green
                                                      : card.pulsing ? AppTheme.palette.blue
                                                                     : AppTheme.palette.textMuted
            color: AppTheme.alpha(tone, 0.15)
            opacity: card.pulsing ? 0.5 + 0.5 * card.pulse : 1
            Text {
                id: pillText
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: card.pill
                color: parent.tone
                font.pixelSize: AppTheme.textSize.small
                font.weight: Font.Bold
            }
        }
    }
}
