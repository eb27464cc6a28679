import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components
import Lirano.Session
import Lirano.Subscription

// The second tab: the current plan, discounts, plans with their buttons, the bound devices and
// a promo code. Refresh by pulling the list down, the title's button or F5.
Item {
    id: screen
    objectName: "subscriptionScreen"

    property alias model: sub
    readonly property var st: sub.state
    // The activation overlay holds the window (see LiranoVpnApp.closeBlockers).
    readonly property bool blocking: payment.blocking
    onBlockingChanged: {
        const window = screen.Window.window
        if (window && window.closeBlockers !== undefined)
            window.closeBlockers += blocking ? 1 : -1
    }

    SubscriptionScreenModel {
        id: sub
        onSnackBar: (text, durationMs) => {
            snack.durationMs = durationMs
            snack.show(text)
        }
    }

    BindDeviceDialogs {
        id: bindDialogs
        deviceTypes: sub.deviceTypes
        onFinished: function (name, deviceType) { sub.bind(name, deviceType) }
    }

    PaymentDialogs { id: payment; model: sub }

    AppDialog {
        id: unbindDialog
        objectName: "unbindDialog"
        parent: Overlay.overlay
        title: "Отвязать устройство?"
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        property string deviceId
        property string question
        function ask(id) {
            deviceId = id
            question = sub.unbindQuestion(id)
            open()
        }
        contentItem: DialogBody {
            Text {
                objectName: "unbindQuestion"
                textFormat: Text.PlainText // the device's name comes from the server
                text: unbindDialog.question
                color: AppTheme.white(0.8)
                font.pixelSize: AppTheme.textSize.body
                wrapMode: Text.Wrap
            }
        }
        footer: RowLayout {
            spacing: AppTheme.space.m
            Item { Layout.fillWidth: true; Layout.preferredHeight: 56 }
            DialogButton {
                objectName: "unbindCancel"
                focus: true
                text: "Отмена"
                tone: AppTheme.white(0.6)
                onClicked: unbindDialog.close()
            }
            DialogButton {
                objectName: "unbindConfirm"
                text: "Отвязать"
                tone: AppTheme.palette.errorRed
                onClicked: {
                    unbindDialog.close()
                    sub.unbind(unbindDialog.deviceId)
                }
            }
        }
    }

    Shortcut {
        sequence: "F5"
        enabled: screen.visible && !screen.blocking && PageStack.depth === 0
        onActivated: sub.refresh()
    }

    GradientBackground { anchors.fill: parent }

    ScrollPage {
        id: list
        objectName: "subscriptionList"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true
        ScrollBar.vertical: ScrollBar { Accessible.name: "Прокрутка" }
        // Pulled down past the top: refresh once per pull.
        property bool armed: true
        onVerticalOvershootChanged: {
            if (verticalOvershoot < -AppTheme.subscription.pullDistance && armed) {
                armed = false
                sub.refresh()
            } else if (verticalOvershoot >= 0) {
                armed = true
            }
        }

        ProgressRing {
            objectName: "refreshIndicator"
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(8, -list.verticalOvershoot / 2)
            z: 2
            visible: sub.refreshing
            color: AppTheme.palette.blue
            size: AppTheme.iconSize.xl
        }

        ColumnLayout {
            id: column
            width: Math.min(list.width - 32, AppTheme.subscription.maxWidth)
            x: (list.width - width) / 2
            y: 16
            spacing: AppTheme.space.l

            // 1. Title and the refresh button.
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: "Подписка"
                    color: AppTheme.palette.text
                    font.pixelSize: AppTheme.darkTheme.textTheme.headlineSmall
                    font.weight: Font.ExtraBold
                }
                ToolButton {
                    objectName: "refreshButton"
                    text: "Обновить"
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    FocusRing { targetRadius: height / 2 }
                    enabled: !sub.refreshing
                    ToolTip.visible: hovered
                    ToolTip.text: "Обновить (F5)"
                    Accessible.name: "Обновить"
                    onClicked: sub.refresh()
                    contentItem: Item {
                        Icon {
                            anchors.centerIn: parent
                            name: "refresh"
                            color: sub.refreshing ? AppTheme.palette.textFaint : AppTheme.palette.blue
                            size: AppTheme.iconSize.ml
                        }
                    }
                    background: Rectangle {
                        implicitWidth: 40
                        implicitHeight: 40
                        radius: implicitHeight / 2
                        color: parent.down ? AppTheme.white(0.12)
                             : parent.hovered ? AppTheme.white(0.06) : "transparent"
                    }
                }
            }

            // 2. The current plan.
            Rectangle {
                id: planBlock
                objectName: "currentPlanBlock"
                Layout.fillWidth: true
                visible: screen.st.showCurrentPlan
                readonly property color tone: screen.st.planActive ? AppTheme.palette.blue
                                                                   : AppTheme.palette.errorRed
                implicitHeight: planColumn.implicitHeight + 32
                radius: AppTheme.darkTheme.card.radius
                color: AppTheme.alpha(tone, 0.12)
                border.color: AppTheme.alpha(tone, 0.35)
                ColumnLayout {
                    id: planColumn
                    anchors.fill: parent
                    anchors.margins: AppTheme.space.xxl
                    spacing: AppTheme.space.m
                    RowLayout {
                        Layout.fillWidth: true
                        readonly property color status: screen.st.planActive ? AppTheme.palette.green
                                                                             : AppTheme.palette.errorRed
                        Rectangle {
                            objectName: "planStatusChip"
                            implicitWidth: statusText.implicitWidth + 18
                            implicitHeight: 24
                            radius: AppTheme.radius.l
                            color: AppTheme.alpha(parent.status, 0.18)
                            Text {
                                id: statusText
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                text: screen.st.planStatus
                                color: parent.parent.status
                                font.pixelSize: AppTheme.textSize.small
                                font.weight: Font.Bold
                            }
                        }
                        Item { Layout.fillWidth: true }
                        Icon {
                            name: screen.st.planActive ? "verified" : "warning"
                            color: parent.status
                            size: AppTheme.iconSize.xl
                        }
                    }
                    Text {
                        objectName: "currentPlanName"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: screen.st.planName
                        color: AppTheme.palette.text
                        font.pixelSize: AppTheme.textSize.hero
                        font.weight: Font.ExtraBold
                        elide: Text.ElideRight
                        FullTextTip {}
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: AppTheme.space.m
                        Repeater {
                            model: [screen.st.devicesChip, screen.st.daysChip]
                            Rectangle {
                                required property string modelData
                                implicitWidth: chipText.implicitWidth + 18
                                implicitHeight: 26
                                radius: implicitHeight / 2
                                color: AppTheme.white(0.08)
                                Text {
                                    id: chipText
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    text: modelData
                                    color: AppTheme.white(0.85)
                                    font.pixelSize: AppTheme.textSize.small
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: screen.st.email
                        visible: text.length > 0
                        color: AppTheme.palette.textMuted
                        font.pixelSize: AppTheme.textSize.note
                        elide: Text.ElideRight
                        FullTextTip {}
                    }
                    Text {
                        objectName: "planExpires"
                        textFormat: Text.PlainText
                        text: screen.st.expires
                        visible: text.length > 0
                        color: AppTheme.palette.textMuted
                        font.pixelSize: AppTheme.textSize.note
                    }
                }
            }

            // 3. Discounts.
            MessageBox {
                objectName: "referralBanner"
                Layout.fillWidth: true
                visible: text.length > 0
                text: screen.st.referralBanner
                icon: "people"
                tint: AppTheme.palette.green
            }
            MessageBox {
                objectName: "permanentPromoBanner"
                Layout.fillWidth: true
                visible: text.length > 0
                text: screen.st.permanentPromoBanner
                icon: "star"
                tint: AppTheme.palette.gold
            }
            MessageBox {
                objectName: "limitedPromoBanner"
                Layout.fillWidth: true
                visible: text.length > 0
                text: screen.st.limitedPromoBanner
                icon: "gift"
                tint: AppTheme.palette.blue
            }
            Row {
                objectName: "totalDiscount"
                Layout.fillWidth: true
                Layout.leftMargin: AppTheme.space.xs
                visible: screen.st.totalBanner.length > 0
                spacing: 0
                // For tests and screen readers: the whole line.
                readonly property string text: screen.st.totalBanner + screen.st.totalParts
                Text {
                    textFormat: Text.PlainText
                    text: screen.st.totalBanner
                    color: AppTheme.palette.green
                    font.pixelSize: AppTheme.textSize.label
                    font.weight: Font.Bold
                }
                Text {
                    textFormat: Text.PlainText
                    topPadding: 3 // sits on the larger text's line
                    text: screen.st.totalParts
                    color: AppTheme.palette.textMuted
                    font.pixelSize: AppTheme.textSize.small
                }
            }

            // 4, 5. Plans.
            SectionTitle { text: "Тарифные планы" }
            Repeater {
                model: screen.st.showSkeleton ? 3 : 0
                SkeletonCard { objectName: "skeletonCard"; Layout.fillWidth: true }
            }
            Repeater {
                model: sub.plans
                PlanCard {
                    Layout.fillWidth: true
                    onPayRequested: (code) => sub.pay(code)
                }
            }

            // 6-8. Devices.
            SectionTitle { objectName: "devicesTitle"; text: screen.st.devicesTitle }
            AppCard {
                objectName: "noDevices"
                Layout.fillWidth: true
                visible: screen.st.noDevices
                implicitHeight: 96
                ColumnLayout {
                    anchors.centerIn: parent
                    spacing: AppTheme.space.m
                    Icon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "devices"
                        color: AppTheme.palette.textFaint
                        size: AppTheme.iconSize.xxl
                    }
                    Text {
                        text: "Нет привязанных устройств"
                        color: AppTheme.palette.textMuted
                        font.pixelSize: AppTheme.textSize.body
                    }
                }
            }
            Repeater {
                model: sub.devices
                DeviceCard {
                    Layout.fillWidth: true
                    onUnbindRequested: (id) => unbindDialog.ask(id)
                }
            }
            PrimaryButton {
                objectName: "bindButton"
                Layout.fillWidth: true
                visible: screen.st.showBindButton
                text: screen.st.binding ? "Привязка..." : "Привязать это устройство"
                iconName: "plus"
                spinnerWithText: screen.st.binding
                enabled: !screen.st.binding
                onClicked: bindDialogs.open()
            }

            // 9. A failed load or unbind.
            Text {
                objectName: "loadError"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: screen.st.showLoadError
                text: screen.st.loadError
                color: AppTheme.palette.errorRed
                font.pixelSize: AppTheme.textSize.note
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            // 10. Promo code.
            PromoCodeSection {
                objectName: "promoSection"
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.m
                model: sub
            }
        }
    }

    SnackBar { id: snack; objectName: "subscriptionSnack" }

    component SectionTitle: Text {
        Layout.fillWidth: true
        Layout.topMargin: AppTheme.space.l
        color: AppTheme.palette.text
        font.pixelSize: AppTheme.textSize.heading
        font.weight: Font.Bold
    }

    // A plan card's shape without data, while the first load runs.
    component SkeletonCard: AppCard {
        implicitHeight: 96
        readonly property color shape: AppTheme.white(0.08)
        RowLayout {
            anchors.fill: parent
            anchors.margins: AppTheme.space.xxl
            spacing: AppTheme.space.l
            Rectangle { width: 48; height: 48; radius: AppTheme.radius.l; color: parent.parent.shape }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: AppTheme.space.m
                Rectangle { width: 120; height: 16; radius: AppTheme.radius.s; color: parent.parent.parent.shape }
                Rectangle { width: 170; height: 12; radius: AppTheme.radius.s; color: parent.parent.parent.shape }
            }
            Rectangle { width: 64; height: 26; radius: AppTheme.radius.m; color: parent.parent.shape }
        }
    }
}
