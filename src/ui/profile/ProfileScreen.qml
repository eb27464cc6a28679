import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components
import Lirano.Profile

// The fourth tab: the account, name and password changes, the referral programme, sign-out.
Item {
    id: screen
    objectName: "profileScreen"

    // Made with the main screen, so its controller and first load do not wait for this view.
    required property ProfileModel model
    readonly property ProfileModel profile: model
    readonly property var st: profile.state
    // The avatar picture; the letter avatar stands in when it cannot be loaded.
    property url avatarSource: "qrc:/assets/Ziva_icon.png"

    Connections {
        target: screen.profile
        function onMessage(text, isError) {
            snack.show(text, isError ? AppTheme.palette.errorSnack : AppTheme.palette.successSnack)
        }
        function onPasswordFieldsCleared() {
            currentPasswordField.text = ""
            newPasswordField.text = ""
            repeatPasswordField.text = ""
        }
    }
    Component.onCompleted: nameField.text = profile.initialName()

    GradientBackground { anchors.fill: parent }

    ScrollPage {
        id: flick
        objectName: "profileFlick"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 64
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: "Прокрутка" }

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 32, 560)
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            spacing: AppTheme.space.xxl

            Text {
                Layout.fillWidth: true
                text: "Профиль"
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.darkTheme.textTheme.headlineSmall
                font.weight: Font.ExtraBold
                horizontalAlignment: Text.AlignHCenter
            }

            // Avatar: the picture on a rounded tile, else the letter on the red gradient.
            Item {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 80
                implicitHeight: 80
                Rectangle {
                    objectName: "avatarImage"
                    anchors.fill: parent
                    visible: avatar.status === Image.Ready
                    radius: AppTheme.radius.x4l
                    color: AppTheme.darkTheme.card.color
                    border.color: AppTheme.white(0.08)
                    Image {
                        id: avatar
                        anchors.fill: parent
                        anchors.margins: AppTheme.space.xs
                        source: screen.avatarSource
                        sourceSize.width: 160
                        sourceSize.height: 160
                        fillMode: Image.PreserveAspectFit
                        smooth: true
                    }
                }
                Rectangle {
                    objectName: "letterAvatar"
                    anchors.centerIn: parent
                    width: 72
                    height: 72
                    radius: AppTheme.radius.x3l
                    visible: avatar.status !== Image.Ready
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: AppTheme.palette.redGradient[0] }
                        GradientStop { position: 1.0; color: AppTheme.palette.redGradient[1] }
                    }
                    Text {
                        objectName: "avatarLetter"
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: screen.st.avatarLetter
                        color: AppTheme.palette.text
                        font.pixelSize: AppTheme.textSize.displayLarge
                        font.weight: Font.ExtraBold
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: AppTheme.space.xxs
                Text {
                    objectName: "displayName"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: screen.st.displayName
                    color: AppTheme.palette.text
                    font.pixelSize: AppTheme.darkTheme.textTheme.titleLarge
                    font.weight: Font.Bold
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    FullTextTip {}
                }
                Text {
                    objectName: "handle"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: screen.st.handle
                    color: AppTheme.palette.textMuted
                    font.pixelSize: AppTheme.darkTheme.textTheme.bodyMedium
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    FullTextTip {}
                }
            }

            ProfileSection {
                Layout.fillWidth: true
                title: "Имя"
                AppTextField {
                    id: nameField
                    objectName: "nameField"
                    Layout.fillWidth: true
                    label: "Ваше имя"
                    iconName: "person"
                    enabled: !screen.st.savingName
                    onAccepted: profile.saveName(text)
                }
                PrimaryButton {
                    objectName: "saveNameButton"
                    Layout.fillWidth: true
                    text: "Сохранить имя"
                    loading: screen.st.savingName
                    enabled: !screen.st.savingName
                    onClicked: profile.saveName(nameField.text)
                }
            }

            ProfileSection {
                Layout.fillWidth: true
                title: "Email"
                RowLayout {
                    Layout.fillWidth: true
                    spacing: AppTheme.space.ml
                    Icon { name: "email"; color: AppTheme.palette.blue; size: AppTheme.iconSize.m }
                    Text {
                        objectName: "email"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: screen.st.email
                        color: AppTheme.palette.text
                        font.pixelSize: AppTheme.darkTheme.textTheme.bodyLarge
                        elide: Text.ElideRight
                        FullTextTip {}
                    }
                }
            }

            ProfileSection {
                Layout.fillWidth: true
                title: "Подписка"
                InfoRow {
                    objectName: "planRow"
                    Layout.fillWidth: true
                    first: true
                    label: "Тариф"
                    value: screen.st.planName
                }
                InfoRow {
                    Layout.fillWidth: true
                    label: "Статус"
                    StatusChip {
                        objectName: "subscriptionChip"
                        text: screen.st.statusText
                        tone: screen.st.subscriptionActive ? AppTheme.palette.green
                                                           : AppTheme.palette.errorRed
                    }
                }
                InfoRow {
                    objectName: "daysRow"
                    Layout.fillWidth: true
                    label: "Осталось дней"
                    value: screen.st.daysText
                }
                InfoRow {
                    objectName: "devicesRow"
                    Layout.fillWidth: true
                    label: "Макс. устройств"
                    value: screen.st.maxDevicesText
                }
                InfoRow {
                    objectName: "expiresRow"
                    Layout.fillWidth: true
                    label: "Действует до"
                    value: screen.st.expiresText
                }
            }

            ProfileSection {
                Layout.fillWidth: true
                title: "Смена пароля"
                AppTextField {
                    id: currentPasswordField
                    objectName: "currentPasswordField"
                    Layout.fillWidth: true
                    label: "Текущий пароль"
                    iconName: "lock"
                    password: true
                    enabled: !screen.st.changingPassword
                    onAccepted: newPasswordField.forceActiveFocus()
                }
                AppTextField {
                    id: newPasswordField
                    objectName: "newPasswordField"
                    Layout.fillWidth: true
                    label: "Новый пароль (мин. 8 символов)"
                    iconName: "lock"
                    password: true
                    enabled: !screen.st.changingPassword
                    onAccepted: repeatPasswordField.forceActiveFocus()
                }
                AppTextField {
                    id: repeatPasswordField
                    objectName: "repeatPasswordField"
                    Layout.fillWidth: true
                    label: "Повторите новый пароль"
                    iconName: "lock"
                    password: true
                    enabled: !screen.st.changingPassword
                    onAccepted: changeButton.clicked()
                }
                PrimaryButton {
                    id: changeButton
                    objectName: "changePasswordButton"
                    Layout.fillWidth: true
                    text: "Сменить пароль"
                    loading: screen.st.changingPassword
                    enabled: !screen.st.changingPassword
                    onClicked: profile.changePassword(currentPasswordField.text,
                                                      newPasswordField.text,
                                                      repeatPasswordField.text)
                }
            }

            Text {
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.xs
                text: "Реферальная программа"
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.darkTheme.textTheme.titleMedium
                font.weight: Font.Bold
            }

            // Loading.
            AppCard {
                objectName: "referralLoading"
                Layout.fillWidth: true
                visible: screen.st.referralLoading
                implicitHeight: 88
                ProgressRing {
                    anchors.centerIn: parent
                    color: AppTheme.palette.blue
                    size: AppTheme.iconSize.l
                }
            }

            // First load failed.
            AppCard {
                objectName: "referralErrorBox"
                Layout.fillWidth: true
                visible: screen.st.referralHasError
                implicitHeight: errorColumn.implicitHeight + 32
                ColumnLayout {
                    id: errorColumn
                    anchors.fill: parent
                    anchors.margins: AppTheme.space.xxl
                    spacing: AppTheme.space.m
                    Text {
                        objectName: "referralError"
                        textFormat: Text.PlainText
                        Layout.alignment: Qt.AlignHCenter
                        text: screen.st.referralError
                        color: AppTheme.palette.errorRed
                        font.pixelSize: AppTheme.darkTheme.textTheme.bodyMedium
                    }
                    Button {
                        id: retry
                        objectName: "retryButton"
                        text: "Повторить"
                        Accessible.name: text
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        FocusRing { targetRadius: AppTheme.radius.ml }
                        Layout.alignment: Qt.AlignHCenter
                        flat: true
                        onClicked: profile.retryReferral()
                        background: Rectangle {
                            implicitHeight: 40
                            radius: AppTheme.radius.ml
                            color: retry.down ? AppTheme.white(0.08) : "transparent"
                        }
                        contentItem: Row {
                            spacing: AppTheme.space.s
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "refresh"
                                color: AppTheme.palette.blue
                                size: AppTheme.iconSize.s
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Повторить"
                                color: AppTheme.palette.blue
                                font.pixelSize: AppTheme.textSize.label
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                }
            }

            // The programme and this user's figures.
            ColumnLayout {
                objectName: "referralData"
                Layout.fillWidth: true
                visible: screen.st.referralShowsData
                spacing: AppTheme.space.l

                MessageBox {
                    Layout.fillWidth: true
                    icon: "gift"
                    tint: AppTheme.palette.blue
                    textColor: AppTheme.palette.blue
                    title: "Приглашай товарищей"
                    text: "Пригласите до 5 товарищей и получите скидку до 15%: 1 товарищ — 3%, "
                          + "2 товарища — 6%, 3 — 9%, 4 — 12%, 5 — 15%. За приглашение более 5 "
                          + "товарищей начисляются бесплатные дни подписки."
                }

                Text {
                    text: "Ваш реферальный код"
                    color: AppTheme.palette.textMuted
                    font.pixelSize: AppTheme.darkTheme.textTheme.bodyMedium
                }
                AbstractButton {
                    id: codeBox
                    objectName: "codeBox"
                    text: "Скопировать код приглашения"
                    Accessible.name: text
                    Accessible.description: screen.st.referralCode
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    FocusRing { targetRadius: AppTheme.radius.xl }
                    Layout.fillWidth: true
                    implicitHeight: 68
                    hoverEnabled: true
                    onClicked: profile.copyCode()
                    background: Rectangle {
                        radius: AppTheme.radius.xl
                        color: AppTheme.alpha(AppTheme.palette.blueWash, codeBox.down ? 0.18 : codeBox.hovered ? 0.13 : 0.08)
                        border.color: AppTheme.alpha(AppTheme.palette.blueWash, 0.45)
                    }
                    contentItem: Item {
                        Row {
                            anchors.centerIn: parent
                            spacing: AppTheme.space.xl
                            Text {
                                objectName: "referralCode"
                                textFormat: Text.PlainText
                                anchors.verticalCenter: parent.verticalCenter
                                text: screen.st.referralCode
                                color: AppTheme.palette.blue
                                font.pixelSize: AppTheme.textSize.hero
                                font.weight: Font.ExtraBold
                                font.letterSpacing: 4
                            }
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "copy"
                                color: AppTheme.palette.blue
                                size: AppTheme.iconSize.m
                            }
                        }
                    }
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Нажмите, чтобы скопировать"
                    color: AppTheme.palette.textFaint
                    font.pixelSize: AppTheme.darkTheme.textTheme.bodySmall
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: AppTheme.space.l
                    Repeater {
                        model: [
                            { label: "Рефералов", name: "completedCount" },
                            { label: "Скидка", name: "discount" }
                        ]
                        delegate: AppCard {
                            required property var modelData
                            readonly property bool isDiscount: modelData.name === "discount"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            implicitHeight: 84
                            border.color: AppTheme.white(0.06)
                            Column {
                                anchors.centerIn: parent
                                spacing: AppTheme.space.xs
                                Text {
                                    objectName: parent.parent.modelData.name
                                    textFormat: Text.PlainText
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: parent.parent.isDiscount ? screen.st.discountText
                                                                   : screen.st.completedCountText
                                    color: parent.parent.isDiscount && screen.st.discountPositive
                                           ? AppTheme.palette.green : AppTheme.palette.text
                                    font.pixelSize: AppTheme.darkTheme.textTheme.headlineSmall
                                    font.weight: Font.ExtraBold
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: parent.parent.modelData.label
                                    color: AppTheme.palette.textMuted
                                    font.pixelSize: AppTheme.darkTheme.textTheme.bodySmall
                                }
                            }
                        }
                    }
                }

                ProfileSection {
                    objectName: "invitedSection"
                    Layout.fillWidth: true
                    visible: screen.st.hasInvited
                    title: "Приглашённые"
                    // The server's list can be long: only the rows near the page's view are made.
                    WindowedRows {
                        objectName: "invitedRows"
                        Layout.fillWidth: true
                        Layout.preferredHeight: implicitHeight
                        model: profile.invited
                        flickable: flick
                        rowHeight: 32
                        spacing: AppTheme.space.l
                        delegate: RowLayout {
                            required property int row
                            required property string letter
                            required property string name
                            required property bool active
                            required property string statusText
                            spacing: AppTheme.space.l
                            Rectangle {
                                width: 32
                                height: 32
                                radius: AppTheme.radius.m
                                color: AppTheme.alpha(AppTheme.palette.blueWash, 0.18)
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    text: letter
                                    color: AppTheme.palette.blue
                                    font.pixelSize: AppTheme.textSize.label
                                    font.weight: Font.Bold
                                }
                            }
                            Text {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: name
                                color: AppTheme.palette.text
                                font.pixelSize: AppTheme.darkTheme.textTheme.bodyMedium
                                elide: Text.ElideRight
                                FullTextTip {}
                            }
                            StatusChip {
                                objectName: "invitedChip" + row
                                text: statusText
                                tone: active ? AppTheme.palette.green : AppTheme.palette.orange
                            }
                        }
                    }
                }
            }

            // Sign-out, after a confirmation.
            Button {
                id: logoutButton
                objectName: "logoutButton"
                text: screen.st.logoutText
                Accessible.name: text
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                FocusRing { targetRadius: AppTheme.darkTheme.elevatedButton.radius }
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.m
                enabled: !screen.st.loggingOut
                hoverEnabled: true
                onClicked: logoutDialog.open()
                background: Rectangle {
                    implicitHeight: 54
                    radius: AppTheme.darkTheme.elevatedButton.radius
                    color: logoutButton.down ? AppTheme.alpha(AppTheme.palette.errorWash, 0.16)
                         : logoutButton.hovered ? AppTheme.alpha(AppTheme.palette.errorWash, 0.08) : "transparent"
                    border.color: AppTheme.palette.errorRed
                    border.width: 1.5
                    opacity: logoutButton.enabled || screen.st.loggingOut ? 1.0 : 0.5
                }
                contentItem: Item {
                    implicitHeight: 22
                    Row {
                        anchors.centerIn: parent
                        spacing: AppTheme.space.m
                        ProgressRing {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: screen.st.loggingOut
                            color: AppTheme.palette.errorRed
                            size: AppTheme.iconSize.s
                        }
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !screen.st.loggingOut
                            name: "logout"
                            color: AppTheme.palette.errorRed
                            size: AppTheme.iconSize.m
                        }
                        Text {
                            objectName: "logoutText"
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: screen.st.logoutText
                            color: AppTheme.palette.errorRed
                            font.pixelSize: AppTheme.darkTheme.elevatedButton.fontSize
                            font.weight: Font.Bold
                        }
                    }
                }
            }
        }
    }

    AppDialog {
        id: logoutDialog
        objectName: "logoutDialog"
        parent: Overlay.overlay
        title: "Выход из аккаунта"
        contentItem: DialogBody {
            ColumnLayout {
                Text {
                    Layout.fillWidth: true
                    text: "Устройство будет отвязано от аккаунта. Вы уверены?"
                    color: AppTheme.white(0.75)
                    font.pixelSize: AppTheme.textSize.label
                    wrapMode: Text.Wrap
                }
            }
        }
        footer: RowLayout {
            spacing: AppTheme.space.m
            Item { Layout.fillWidth: true; Layout.preferredHeight: 56 }
            DialogButton {
                objectName: "logoutCancel"
                focus: true
                text: "Отмена"
                onClicked: logoutDialog.reject()
            }
            DialogButton {
                objectName: "logoutConfirm"
                text: "Выйти"
                tone: AppTheme.palette.errorRed
                onClicked: {
                    logoutDialog.accept()
                    profile.logout()
                }
            }
        }
    }

    SnackBar { id: snack; objectName: "snack" }
}
