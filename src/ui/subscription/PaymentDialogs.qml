import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components

// The payment flow's modal elements, one at a time, asked for by the screen's model: the price
// spinner, the order dialog, the emergency offer, the activation overlay and the Stars
// explanation. The spinner and the overlay cannot be dismissed; a dialog dismissed by Esc or a
// press outside answers with no choice.
Item {
    id: root
    required property var model // SubscriptionScreenModel
    // The overlay runs: the window must not close and nothing may be navigated.
    readonly property bool blocking: overlay.opened || overlay.visible

    property var order: ({ title: "", planLine: "", totalLine: "", priceLines: [] })

    Connections {
        target: root.model
        function onSpinnerShown(shown) { shown ? spinner.open() : spinner.close() }
        function onOverlayShown(shown) { shown ? overlay.open() : overlay.close() }
        function onOrderRequested(order) {
            root.order = order
            root.ask(orderDialog)
        }
        function onEmergencyOfferRequested() { root.ask(emergencyDialog) }
        function onStarsExplanationRequested() { root.ask(starsDialog) }
    }

    // Each dialog answers once: a button's choice, or nothing when it is dismissed.
    function ask(dialog) {
        dialog.pending = true
        dialog.open()
    }
    function answer(dialog, choice) {
        if (!dialog.pending)
            return false
        dialog.pending = false
        dialog.close()
        return true
    }
    function answerOrder(choice) {
        if (answer(orderDialog)) root.model.answerOrder(choice)
    }
    function answerEmergency(choice) {
        if (answer(emergencyDialog)) root.model.answerEmergency(choice)
    }
    function answerStars(proceed) {
        if (answer(starsDialog)) root.model.answerStars(proceed)
    }

    // While the price is asked for.
    Popup {
        id: spinner
        objectName: "paymentSpinner"
        parent: Overlay.overlay
        anchors.centerIn: Overlay.overlay
        modal: true
        closePolicy: Popup.NoAutoClose
        padding: AppTheme.space.x4l
        background: Rectangle { color: AppTheme.darkTheme.card.color; radius: AppTheme.darkTheme.card.radius }
        contentItem: ProgressRing { color: AppTheme.palette.blue; size: AppTheme.iconSize.spinner }
        Overlay.modal: Rectangle { color: AppTheme.alpha(AppTheme.palette.black, 0.6) }
    }

    AppDialog {
        id: orderDialog
        property bool pending: false
        objectName: "orderDialog"
        parent: Overlay.overlay
        title: root.order.title
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: root.answerOrder("")

        contentItem: DialogBody {
            ColumnLayout {
                spacing: AppTheme.space.l
                Text {
                    objectName: "orderPlanLine"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: root.order.planLine
                    color: AppTheme.palette.textMuted
                    font.pixelSize: AppTheme.textSize.body
                }
                MessageBox {
                    objectName: "orderTotalLine"
                    Layout.fillWidth: true
                    icon: "info"
                    tint: AppTheme.palette.green
                    text: root.order.totalLine
                }
                // One or two lines; fixed items rather than a Repeater, whose delegates a new
                // order would replace inside the layout.
                PriceLine { objectName: "orderPriceLine0"; line: root.order.priceLines[0] }
                PriceLine { objectName: "orderPriceLine1"; line: root.order.priceLines[1] }
            }
        }

        footer: ColumnLayout {
            spacing: AppTheme.space.m
            PrimaryButton {
                objectName: "payStars"
                // The default: Enter pays.
                focus: true
                // The narrowest window: room for the label rather than for padding.
                leftPadding: AppTheme.space.l
                rightPadding: AppTheme.space.l
                Layout.fillWidth: true
                Layout.leftMargin: AppTheme.space.x3l
                Layout.rightMargin: AppTheme.space.x3l
                text: "⭐  Оплата Звёздами Telegram"
                onClicked: root.answerOrder("stars")
            }
            PrimaryButton {
                objectName: "paySbp"
                leftPadding: AppTheme.space.l
                rightPadding: AppTheme.space.l
                Layout.fillWidth: true
                Layout.leftMargin: AppTheme.space.x3l
                Layout.rightMargin: AppTheme.space.x3l
                text: "🏦  Оплата СБП (скоро)"
                enabled: false
            }
            TextAction {
                objectName: "orderCancel"
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: AppTheme.space.l
                text: "Отмена"
                onClicked: root.answerOrder("cancel")
            }
        }
    }

    AppDialog {
        id: emergencyDialog
        property bool pending: false
        objectName: "emergencyDialog"
        parent: Overlay.overlay
        title: "⏰ VPN на 1 час"
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: root.answerEmergency("")
        contentItem: DialogBody {
            Text {
                text: "Ваша подписка истекла. Для оплаты через Telegram нужен VPN.\n\nАктивировать VPN на 1 час для оплаты?\n\nЭта возможность доступна 1 раз в месяц."
                color: AppTheme.white(0.8)
                font.pixelSize: AppTheme.textSize.body
                wrapMode: Text.Wrap
            }
        }
        footer: RowLayout {
            spacing: AppTheme.space.xs
            Item { Layout.fillWidth: true; Layout.preferredHeight: 56 }
            DialogButton {
                objectName: "emergencyCancel"
                text: "Отмена"
                tone: AppTheme.white(0.6)
                onClicked: root.answerEmergency("cancel")
            }
            DialogButton {
                objectName: "emergencySkip"
                text: "Пропустить"
                tone: AppTheme.white(0.6)
                onClicked: root.answerEmergency("skip")
            }
            PrimaryButton {
                objectName: "emergencyActivate"
                Layout.rightMargin: AppTheme.space.l
                Layout.bottomMargin: AppTheme.space.m
                leftPadding: AppTheme.space.xl
                rightPadding: AppTheme.space.xl
                topPadding: AppTheme.space.ml
                bottomPadding: AppTheme.space.ml
                font.pixelSize: AppTheme.textSize.body
                text: "Активировать на 1 час"
                onClicked: root.answerEmergency("activate")
            }
        }
    }

    // The activation: over everything, not closable; keys stop here.
    Popup {
        id: overlay
        objectName: "emergencyOverlay"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        focus: true
        closePolicy: Popup.NoAutoClose
        padding: 0
        background: Rectangle { color: AppTheme.palette.overlayScrim }
        Overlay.modal: Item {}
        contentItem: Item {
            Keys.onPressed: (event) => { event.accepted = true }
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 360)
                spacing: AppTheme.space.xl
                ProgressRing {
                    Layout.alignment: Qt.AlignHCenter
                    color: AppTheme.palette.blue
                    size: AppTheme.iconSize.spinnerLarge
                }
                Text {
                    Layout.fillWidth: true
                    text: "Активация VPN на 1 час..."
                    color: AppTheme.palette.text
                    font.pixelSize: AppTheme.textSize.heading
                    font.weight: Font.Bold
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: "Подождите, это может занять несколько секунд"
                    color: AppTheme.palette.textMuted
                    font.pixelSize: AppTheme.textSize.body
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    AppDialog {
        id: starsDialog
        property bool pending: false
        objectName: "starsDialog"
        parent: Overlay.overlay
        title: "⭐ Telegram Звёзды"
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: root.answerStars(undefined)
        contentItem: DialogBody {
            ColumnLayout {
                spacing: AppTheme.space.l
                Text {
                    Layout.fillWidth: true
                    text: "Вы перейдёте к боту оплаты ЛираноVPN в Telegram, который предложит оплатить подписку Звёздами."
                    color: AppTheme.white(0.85)
                    font.pixelSize: AppTheme.textSize.body
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: "Telegram Звёзды — официальная валюта Telegram."
                    color: AppTheme.palette.textMuted
                    font.pixelSize: AppTheme.textSize.note
                    wrapMode: Text.Wrap
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: howTo.implicitHeight + 24
                    radius: AppTheme.radius.l
                    color: AppTheme.white(0.05)
                    ColumnLayout {
                        id: howTo
                        anchors.fill: parent
                        anchors.margins: AppTheme.space.l
                        spacing: AppTheme.space.s
                        Text {
                            text: "💡 Как пополнить баланс Звёзд:"
                            color: AppTheme.palette.text
                            font.pixelSize: AppTheme.textSize.note
                            font.weight: Font.Bold
                        }
                        Text {
                            Layout.fillWidth: true
                            text: "1. Откройте Настройки Telegram\n2. Перейдите в «Мой аккаунт»\n3. Нажмите «Telegram Звёзды»\n4. Пополните баланс банковской картой"
                            color: AppTheme.white(0.75)
                            font.pixelSize: AppTheme.textSize.note
                            lineHeight: 1.2
                            wrapMode: Text.Wrap
                        }
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: "✅ Подписка активируется мгновенно после оплаты."
                    color: AppTheme.palette.green
                    font.pixelSize: AppTheme.textSize.note
                    wrapMode: Text.Wrap
                }
            }
        }
        footer: ColumnLayout {
            spacing: AppTheme.space.xs
            PrimaryButton {
                objectName: "starsGo"
                Layout.fillWidth: true
                Layout.leftMargin: AppTheme.space.x3l
                Layout.rightMargin: AppTheme.space.x3l
                text: "Перейти к оплате"
                onClicked: root.answerStars(true)
            }
            TextAction {
                objectName: "starsBack"
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: AppTheme.space.l
                text: "Назад"
                onClicked: root.answerStars(false)
            }
        }
    }

    component PriceLine: Text {
        property var line
        readonly property string style: line ? line.style : ""
        Layout.fillWidth: true
        visible: line !== undefined
        text: line ? line.text : ""
        font.pixelSize: style === "struck" ? AppTheme.textSize.body : AppTheme.textSize.cardTitle
        font.weight: style === "struck" ? Font.Normal : Font.Bold
        font.strikeout: style === "struck"
        color: style === "struck" ? AppTheme.palette.textMuted
             : style === "discounted" ? AppTheme.palette.green
             : style === "accent" ? AppTheme.palette.blue
             : AppTheme.palette.text
    }
}
