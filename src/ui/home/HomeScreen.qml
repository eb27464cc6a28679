import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components
import Lirano.Session
import Lirano.Home

// The VPN tab: header, status, statistics, the connect button, the fallback pill, banners, the
// server card and the error box. Every value comes from HomeScreenModel.
Item {
    id: screen
    objectName: "homeScreen"

    property alias model: model
    // The sheets and the dialog are made on first use (null until then).
    property alias regionPicker: regionPicker.item
    property alias cascadePicker: cascadePicker.item
    property alias updateDialog: updateDialog.item
    readonly property var st: model.state
    // Animations and the lifecycle follow the window: hidden to the tray or minimised, nothing
    // is drawn.
    readonly property bool windowShown: Window.window !== null
                                        && Window.visibility !== Window.Hidden
                                        && Window.visibility !== Window.Minimized
    readonly property bool animating: windowShown && visible

    HomeScreenModel {
        id: model
        onMessage: (text, durationMs) => {
            snack.durationMs = durationMs
            snack.show(text)
        }
        onRegionPickerRequested: regionPicker.open()
        onCascadePickerRequested: cascadePicker.open()
        onUpdateChanged: {
            if (model.update.title !== undefined)
                updateDialog.open()
        }
    }

    // The pulse runs forward and back (eased in and out); the orbit forward only. Both are
    // decorative, so they advance on one timer at a lower frame rate than the screen's rather
    // than on every frame, and each runs only while its effect is on screen. The pulse of a
    // connection being made is drawn at about 30 frames a second; the orbit, which lasts as long
    // as the connection, at about 15 (half the frames drawn on the connected screen).
    property real pulse: 0
    property real orbit: 0
    readonly property bool pulseRunning: screen.animating
                                         && (st.pulsing || st.fading || st.statusPulsing)
    readonly property bool orbitRunning: screen.animating && st.satellite
    property real pulsePhase: 0 // 0..2: forward, then back
    Timer {
        id: decorativeMotion
        interval: screen.pulseRunning ? 33 : 66
        repeat: true
        running: screen.pulseRunning || screen.orbitRunning
        property double last: 0
        onRunningChanged: last = Date.now()
        onTriggered: {
            const now = Date.now()
            // A late tick (a busy machine) moves on by at most a few frames, never jumps.
            const dt = Math.min(now - last, 4 * interval)
            last = now
            if (screen.orbitRunning)
                screen.orbit = (screen.orbit + dt / AppTheme.home.orbitMs) % 1
            if (screen.pulseRunning) {
                screen.pulsePhase = (screen.pulsePhase + dt / AppTheme.home.pulseMs) % 2
                const p = screen.pulsePhase < 1 ? screen.pulsePhase : 2 - screen.pulsePhase
                screen.pulse = 0.5 - 0.5 * Math.cos(Math.PI * p)
            }
        }
    }

    function reportWindow() { model.windowStateChanged(windowShown, Qt.application.state) }
    onWindowShownChanged: reportWindow()
    Connections {
        target: Qt.application
        function onStateChanged() { screen.reportWindow() }
    }
    // The button takes the focus whenever the tab is shown.
    onVisibleChanged: if (visible) connectButton.forceActiveFocus()
    Component.onCompleted: {
        reportWindow()
        connectButton.forceActiveFocus()
    }
    // The opening steps wait for the first frame.
    Connections {
        id: firstFrame
        target: screen.Window.window
        function onFrameSwapped() {
            firstFrame.enabled = false
            model.opened()
        }
    }
    Connections {
        target: PageStack
        function onClosed(page) {
            model.pageClosed(page)
            if (PageStack.depth === 0 && screen.visible)
                connectButton.forceActiveFocus()
        }
    }

    GradientBackground { anchors.fill: parent }

    ScrollPage {
        id: flick
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 32)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            x: 20
            y: 16
            width: flick.width - 40
            height: flick.contentHeight - 32
            spacing: AppTheme.space.l

            HomeHeader {
                Layout.fillWidth: true
                supportIcon: st.supportIcon
                supportCount: st.supportCount
                notificationsCount: st.notificationsCount
                onSupportClicked: PageStack.push(model.supportPage(), {})
                onNotificationsClicked: PageStack.push(model.notificationsPage, {})
            }

            StatusCard {
                objectName: "statusCard"
                Layout.fillWidth: true
                filled: st.statusFilled
                title: st.statusTitle
                subtitle: st.statusSubtitle
                pill: st.statusPill
                pulsing: st.statusPulsing
                pulse: screen.pulse
            }

            MadeWhenShown {
                shown: st.connected
                Layout.fillWidth: true
                sourceComponent: RowLayout {
                    objectName: "statistics"
                    spacing: AppTheme.space.ml
                    Repeater {
                        model: [
                            { value: st.download, caption: "Скачано", name: "statDownload" },
                            { value: st.upload, caption: "Отдано", name: "statUpload" },
                            { value: st.time, caption: "Время", name: "statTime" }
                        ]
                        delegate: AppCard {
                            required property var modelData
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            implicitHeight: 62
                            border.width: 1
                            border.color: AppTheme.home.cardBorder
                            Column {
                                anchors.centerIn: parent
                                spacing: AppTheme.space.xs
                                Text {
                                    objectName: modelData.name
                                    textFormat: Text.PlainText
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: modelData.value
                                    color: AppTheme.home.statValue
                                    font.family: AppTheme.home.monoFamily
                                    font.pixelSize: AppTheme.textSize.label
                                    font.weight: Font.Bold
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: modelData.caption
                                    color: AppTheme.palette.textMuted
                                    font.pixelSize: AppTheme.textSize.small
                                }
                            }
                        }
                    }
                }
            }

            // The button, centred in the space that is left.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: connectButton.implicitHeight + 8
                ConnectButton {
                    id: connectButton
                    objectName: "connectButton"
                    anchors.centerIn: parent
                    canSource: st.canSource
                    canWidth: st.canWidth
                    canOpacity: st.canOpacity
                    pulsing: st.pulsing
                    fading: st.fading
                    spinner: st.spinner
                    satellite: st.satellite
                    label: st.label
                    labelTone: st.labelTone
                    pulse: screen.pulse
                    orbit: screen.orbit
                    onClicked: model.tap()
                    Accessible.name: st.label
                    Accessible.description: st.statusTitle
                                            + (st.statusSubtitle.length > 0 ? ". " + st.statusSubtitle : "")
                }
            }

            MadeWhenShown {
                shown: st.fallbackPill
                Layout.alignment: Qt.AlignHCenter
                sourceComponent: Rectangle {
                    objectName: "fallbackPill"
                    implicitWidth: pillText.implicitWidth + 24
                    implicitHeight: 26
                    radius: implicitHeight / 2
                    color: AppTheme.alpha(AppTheme.palette.orangeWash, 0.18)
                    border.width: 1
                    border.color: AppTheme.alpha(AppTheme.palette.orangeWash, 0.5)
                    Text {
                        id: pillText
                        anchors.centerIn: parent
                        text: "Резервный сервер"
                        color: AppTheme.palette.orange
                        font.pixelSize: AppTheme.textSize.small
                        font.weight: Font.Bold
                    }
                }
            }

            MadeWhenShown {
                shown: st.cascadeBanner !== HomeRules.Hidden
                Layout.fillWidth: true
                sourceComponent: BannerBox {
                    objectName: "cascadeBanner"
                    spinner: st.cascadeBanner === HomeRules.Updating
                    icon: "error"
                    tint: st.cascadeBanner === HomeRules.Updating ? AppTheme.palette.blue
                                                                  : AppTheme.palette.errorRed
                    text: st.cascadeBannerText
                    action: st.cascadeBannerAction
                    actionName: "cascadeRetry"
                    onActionClicked: model.retryCascade()
                }
            }

            MadeWhenShown {
                shown: st.noDeviceBanner
                Layout.fillWidth: true
                sourceComponent: BannerBox {
                    objectName: "noDeviceBanner"
                    icon: "chain_off"
                    text: st.noDeviceText
                    action: "Подписка"
                    actionName: "noDeviceSubscription"
                    onActionClicked: model.openSubscriptionTab()
                }
            }

            ServerCard {
                objectName: "serverCard"
                Layout.fillWidth: true
                info: st
                onSelectorClicked: st.cascadeEnabled ? model.openCascadePicker() : model.openRegionPicker()
                onDisconnectClicked: model.disconnectVpn()
            }

            // The error box: orange with "Продлить" for an expired subscription, red otherwise.
            MadeWhenShown {
                shown: st.errorKind === HomeRules.Expired
                Layout.fillWidth: true
                sourceComponent: BannerBox {
                    objectName: "expiredBox"
                    icon: "warning"
                    text: st.errorText
                    action: "Продлить"
                    actionName: "renewButton"
                    onActionClicked: model.renew()
                }
            }

            MadeWhenShown {
                shown: st.errorKind === HomeRules.Plain
                Layout.fillWidth: true
                sourceComponent: MessageBox {
                    objectName: "errorBox"
                    text: st.errorText
                }
            }
        }
    }

    // The sheets and the dialog are made from their files when first opened, then kept:
    // neither they nor their types are read before. Sheets lie over the whole window, the
    // dialog over this screen.
    Loader {
        id: regionPicker
        function open() {
            if (!item)
                setSource("RegionPickerSheet.qml", { model: model, parent: Overlay.overlay })
            item.open()
        }
    }
    Loader {
        id: cascadePicker
        function open() {
            if (!item)
                setSource("CascadePickerSheet.qml", { model: model, parent: Overlay.overlay })
            item.open()
        }
    }
    Loader {
        id: updateDialog
        function open() {
            if (!item)
                setSource("UpdateDialog.qml", { model: model, parent: screen })
            item.open()
        }
    }

    SnackBar { id: snack; objectName: "homeSnack" }

    // Connected, disconnected and a failure shown are said to a screen reader.
    Announcer { id: announcer; objectName: "homeAnnouncer" }
    readonly property string spokenStatus: st.statusTitle
    readonly property string spokenError: st.errorKind !== HomeRules.None ? st.errorText : ""
    onSpokenStatusChanged: if (spokenStatus.length > 0) announcer.say(spokenStatus)
    onSpokenErrorChanged: if (spokenError.length > 0) announcer.say(spokenError)
}
