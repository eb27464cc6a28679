import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components
import Lirano.Session
import Lirano.Settings

// The settings tab: every routing choice as a card, the two domain lists, the per-process
// screen, the cascade refresh and the version.
Item {
    id: screen
    objectName: "settingsScreen"

    property alias model: settings
    property alias snackBar: snack
    property alias refreshDialog: refreshDialog
    property alias list: list
    readonly property var st: settings.state
    readonly property QtObject style: AppTheme.settingsCard

    SettingsScreenModel {
        id: settings
        onMessage: function (text, durationMs) {
            snack.durationMs = durationMs
            snack.show(text)
        }
        onRefreshConfirmationRequested: refreshDialog.open()
    }

    GradientBackground { anchors.fill: parent }

    ScrollPage {
        id: list
        objectName: "settingsList"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 2 * screen.style.screenMargin
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: "Прокрутка" }

        ColumnLayout {
            id: column
            x: screen.style.screenMargin
            y: screen.style.screenMargin
            width: Math.min(list.width - 2 * screen.style.screenMargin, 640)
            spacing: screen.style.spacing

            Text {
                text: "Настройки"
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.textSize.display
                font.weight: Font.ExtraBold
                Layout.bottomMargin: AppTheme.space.m
            }

            SectionTitle { text: "Маршрутизация" }
            ToggleCard {
                objectName: "bypassRuCard"
                Layout.fillWidth: true
                iconName: "navigation"
                iconColor: AppTheme.palette.lightBlue
                title: "Прямое подключение к российским сервисам"
                subtitle: "Российские сайты и приложения работают без VPN"
                checked: screen.st.bypassRussianDomains
                onToggled: function (on) { settings.setBypassRussianDomains(on) }
            }
            InfoCard {
                Layout.fillWidth: true
                text: "Российские сервисы (банки, маркетплейсы, госуслуги и др.) будут подключаться напрямую для лучшей скорости и совместимости.\n\nРекомендуется оставить включённым.\nИзменения применяются при следующем подключении."
            }
            ToggleCard {
                objectName: "autoFallbackCard"
                Layout.fillWidth: true
                iconName: "swap"
                iconColor: AppTheme.palette.orange
                title: "Автопереключение серверов"
                subtitle: "При проблемах с основным сервером автоматически переключиться на резервный"
                checked: screen.st.autoFallback
                onToggled: function (on) { settings.setAutoFallback(on) }
            }
            ToggleCard {
                objectName: "cascadeCard"
                Layout.fillWidth: true
                iconName: "layers"
                iconColor: AppTheme.palette.lightBlue
                title: "Каскадное подключение"
                subtitle: "Улучшает стабильность подключения и обходит зарубежный трафик. Рекомендуется оставить включенным."
                checked: screen.st.cascadeEnabled
                onToggled: function (on) { settings.setCascadeEnabled(on) }
            }
            NavigationCard {
                objectName: "refreshCard"
                Layout.fillWidth: true
                visible: screen.st.cascadeEnabled
                iconName: screen.st.refreshIcon
                iconColor: screen.st.refreshLoading ? AppTheme.palette.textMuted
                                                    : AppTheme.palette.lightBlue
                title: screen.st.refreshTitle
                subtitle: screen.st.refreshSubtitle
                onClicked: settings.tapRefreshCard()
            }
            NavigationCard {
                objectName: "processCard"
                Layout.fillWidth: true
                iconName: "fork"
                iconColor: AppTheme.palette.teal
                title: "Разделить VPN по процессам"
                subtitle: screen.st.processSubtitle
                onClicked: PageStack.push(Qt.resolvedUrl("ProcessTunnelScreen.qml"),
                                          { snackHost: snack })
            }
            InfoCard {
                Layout.fillWidth: true
                text: "Укажите процессы (.exe) которые будут работать через или без VPN."
            }

            SectionTitle {
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.l
                text: "Прямое подключение для доменов (определенные сайты)"
            }
            InfoCard {
                Layout.fillWidth: true
                text: "Домены из этого списка будут подключаться напрямую, без VPN. Полезно для российских сервисов, требующих прямое соединение."
            }
            DomainInput {
                objectName: "bypassInput"
                Layout.fillWidth: true
                placeholder: "example.com"
                submit: function (typed) { return settings.addBypassDomain(typed) }
            }
            DomainList {
                objectName: "bypassList"
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                flickable: list
                spacing: column.spacing
                model: screen.st.bypassDomains
                iconName: "arrow_forward"
                iconColor: AppTheme.palette.blue
                onRemoveRequested: function (domain) { settings.removeBypassDomain(domain) }
            }
            ToggleCard {
                objectName: "adBlockingCard"
                Layout.fillWidth: true
                iconName: "shield"
                iconColor: AppTheme.palette.brandRed
                title: "Блокировка навязчивой рекламы"
                subtitle: "Экспериментальная функция"
                checked: screen.st.adBlocking
                onToggled: function (on) { settings.setAdBlocking(on) }
            }
            InfoCard {
                Layout.fillWidth: true
                text: "Блокирует навязчивую рекламу, рекламные баннеры и трекеры в приложениях и на сайтах. Функция экспериментальная — если какие-то сайты или приложения перестали загружаться, попробуйте выключить.\n\nИзменения применяются при следующем подключении."
            }

            SectionTitle {
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.l
                text: "Дополнительно"
            }
            ToggleCard {
                objectName: "strictRouteCard"
                Layout.fillWidth: true
                iconName: "padlock"
                iconColor: AppTheme.palette.orange
                title: "Строгая маршрутизация"
                subtitle: "Предотвращает утечки DNS и обход VPN"
                checked: screen.st.strictRoute
                onToggled: function (on) { settings.setStrictRoute(on) }
            }
            InfoCard {
                Layout.fillWidth: true
                text: "Предотвращает утечки DNS и направляет весь трафик через VPN. На Android также блокирует доступ к локальной сети. Может помочь в играх и приложениях, которые детектируют VPN.\n\nИзменения применяются при следующем подключении."
            }

            SectionTitle {
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.l
                text: "Пользовательская фильтрация (определенные сайты)"
            }
            InfoCard {
                Layout.fillWidth: true
                text: "Домены из этого списка будут полностью заблокированы при включённом VPN."
            }
            DomainInput {
                objectName: "blockInput"
                Layout.fillWidth: true
                placeholder: "ads.example.com"
                submit: function (typed) { return settings.addBlockedDomain(typed) }
            }
            DomainList {
                objectName: "blockedList"
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                flickable: list
                spacing: column.spacing
                model: screen.st.blockedDomains
                iconName: "block"
                iconColor: AppTheme.palette.errorRed
                onRemoveRequested: function (domain) { settings.removeBlockedDomain(domain) }
            }

            AppSection {
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.xxl
                snackBar: snack
            }

            AppVersionFooter {
                objectName: "versionFooter"
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.xxl
                text: settings.versionText
            }
        }
    }

    AppDialog {
        id: refreshDialog
        objectName: "refreshDialog"
        title: "Обновить конфигурацию?"
        parent: Overlay.overlay
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        contentItem: DialogBody {
            Text {
                text: "Это нужно делать редко — только если каскадное подключение перестало работать.\n\nМожет занять до 1.5 минут."
                color: AppTheme.palette.textMuted
                font.pixelSize: AppTheme.textSize.label
                lineHeight: 1.3
                wrapMode: Text.Wrap
            }
        }
        footer: RowLayout {
            spacing: AppTheme.space.xs
            Item { Layout.fillWidth: true; Layout.preferredHeight: 56 }
            DialogButton {
                objectName: "refreshCancel"
                text: "Отмена"
                tone: AppTheme.palette.textMuted
                onClicked: refreshDialog.reject()
            }
            DialogButton {
                objectName: "refreshConfirm"
                focus: true
                text: "Обновить"
                onClicked: refreshDialog.accept()
            }
        }
        onAccepted: settings.confirmRefresh()
    }

    SnackBar {
        id: snack
        objectName: "settingsSnack"
    }
}
