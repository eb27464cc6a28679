import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components

// The cascade row, the device row, the region or cascade country selector and "Отключить".
AppCard {
    id: card
    property var info
    signal selectorClicked()
    signal disconnectClicked()

    implicitHeight: column.implicitHeight + 24

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: AppTheme.space.l
        spacing: AppTheme.space.ml

        RowLayout {
            objectName: "cascadeRow"
            visible: card.info.cascadeEnabled
            Layout.leftMargin: AppTheme.space.xs
            spacing: AppTheme.space.m
            Icon { name: "layers"; color: AppTheme.palette.orange; size: AppTheme.iconSize.s }
            Text {
                text: "Каскадное подключение"
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.textSize.body
                font.weight: Font.DemiBold
            }
            Rectangle {
                objectName: "relayBadge"
                visible: card.info.relayBadge.length > 0
                implicitWidth: relayText.implicitWidth + 12
                implicitHeight: 20
                radius: AppTheme.radius.s
                color: AppTheme.alpha(AppTheme.palette.orangeWash, 0.18)
                Text {
                    id: relayText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: card.info.relayBadge
                    color: AppTheme.palette.orange
                    font.pixelSize: AppTheme.textSize.caption
                    font.weight: Font.Bold
                }
            }
        }

        RowLayout {
            objectName: "deviceRow"
            visible: card.info.deviceName.length > 0
            Layout.leftMargin: AppTheme.space.xs
            spacing: AppTheme.space.m
            Icon { name: card.info.deviceIcon; color: AppTheme.palette.textMuted; size: AppTheme.iconSize.s }
            Text {
                Layout.fillWidth: true
                text: card.info.deviceName
                color: AppTheme.palette.textMuted
                font.pixelSize: AppTheme.textSize.note
                elide: Text.ElideRight
                textFormat: Text.PlainText
                FullTextTip {}
            }
        }

        AbstractButton {
            id: selector
            objectName: card.info.cascadeEnabled ? "cascadeSelector" : "regionSelector"
            Layout.fillWidth: true
            implicitHeight: 52
            leftPadding: AppTheme.space.xl
            rightPadding: AppTheme.space.xl
            focusPolicy: Qt.StrongFocus
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: card.selectorClicked()
            text: card.info.cascadeEnabled ? "Страна сервера" : "Регион"
            Accessible.name: text
            Accessible.description: selectorText.text
            readonly property bool loading: card.info.cascadeEnabled ? card.info.cascadeLoading
                                                                       : card.info.regionSwitching
            readonly property bool arrow: card.info.cascadeEnabled ? card.info.cascadeArrow
                                                                     : card.info.regionArrow
            background: Rectangle {
                radius: AppTheme.radius.l
                color: AppTheme.home.rowFill
                border.width: selector.activeFocus ? 2 : 1
                border.color: selector.activeFocus ? AppTheme.palette.blue : AppTheme.home.cardBorder
            }
            contentItem: RowLayout {
                spacing: AppTheme.space.ml
                ProgressRing {
                    visible: selector.loading
                    size: AppTheme.iconSize.xs
                    color: AppTheme.palette.blue
                }
                Icon {
                    visible: !selector.loading && !card.info.cascadeEnabled
                    name: "globe"
                    color: AppTheme.palette.blue
                    size: AppTheme.iconSize.m
                }
                Text {
                    textFormat: Text.PlainText
                    visible: !selector.loading && card.info.cascadeEnabled
                    text: card.info.cascadeEmoji
                    font.pixelSize: AppTheme.textSize.heading
                }
                RegionBadge {
                    visible: !selector.loading && !card.info.cascadeEnabled
                             && card.info.regionBadge.length > 0
                    code: card.info.regionBadge
                    size: AppTheme.iconSize.s
                }
                Text {
                    id: selectorText
                    objectName: "selectorText"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: card.info.cascadeEnabled
                          ? (selector.loading ? "Обновление конфигурации..." : card.info.cascadeLabel)
                          : card.info.regionText
                    color: AppTheme.palette.text
                    font.pixelSize: AppTheme.textSize.label
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    FullTextTip {}
                }
                Icon {
                    objectName: "selectorArrow"
                    visible: selector.arrow
                    name: "chevron_down"
                    color: AppTheme.palette.textMuted
                    size: AppTheme.iconSize.m
                }
            }
        }

        TextAction {
            objectName: "disconnectButton"
            visible: card.info.showDisconnect
            Layout.fillWidth: true
            text: "Отключить"
            tone: AppTheme.palette.errorRed
            onClicked: card.disconnectClicked()
        }
    }
}
