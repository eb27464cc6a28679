import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components
import Lirano.Auth
import Lirano.Session

// "/register": create an account.
Item {
    id: screen
    objectName: "registerScreen"
    signal loginRequested()

    readonly property bool loading: Session.state.loading

    function submit() {
        const message = form.submitRegistration(loginField.text, nameField.text, emailField.text,
                                                passwordField.text, repeatField.text,
                                                referralField.text)
        if (message.length > 0)
            snack.show(message, AppTheme.palette.errorSnack)
    }

    SignInForm { id: form }

    // The back action (Escape, the mouse's back button) leads to the login screen.
    focus: true
    Keys.onEscapePressed: screen.loginRequested()
    Keys.onBackPressed: screen.loginRequested()
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: screen.loginRequested()
    }

    GradientBackground { anchors.fill: parent }

    ScrollPage {
        id: flick
        anchors.fill: parent
        contentHeight: Math.max(column.implicitHeight + 64, height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 48, 400)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (parent.height - implicitHeight) / 2)
            spacing: AppTheme.space.l

            Image {
                Layout.alignment: Qt.AlignHCenter
                source: "qrc:/assets/Lirano_icon.png"
                sourceSize: Qt.size(180, 180)
                Layout.preferredWidth: 90
                Layout.preferredHeight: 90
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: AppTheme.space.xs
                text: "ЛираноVPN"
                color: AppTheme.palette.brandRed
                font.pixelSize: AppTheme.textSize.display
                font.weight: Font.ExtraBold
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: AppTheme.space.m
                text: "Создание аккаунта"
                color: AppTheme.white(0.5)
                font.pixelSize: AppTheme.textSize.label
            }
            MessageBox {
                objectName: "errorBox"
                Layout.fillWidth: true
                visible: Session.state.hasError
                text: Session.state.error
                icon: "error"
                tint: AppTheme.palette.errorRed
            }
            AppTextField {
                id: loginField
                objectName: "loginField"
                focus: true
                Layout.fillWidth: true
                label: "Логин *"
                iconName: "person"
                enabled: !screen.loading
                onAccepted: nameField.forceActiveFocus()
            }
            AppTextField {
                id: nameField
                objectName: "nameField"
                Layout.fillWidth: true
                label: "Имя (необязательно)"
                iconName: "badge"
                enabled: !screen.loading
                onAccepted: emailField.forceActiveFocus()
            }
            AppTextField {
                id: emailField
                objectName: "emailField"
                Layout.fillWidth: true
                label: "Email *"
                iconName: "email"
                inputMethodHints: Qt.ImhEmailCharactersOnly
                enabled: !screen.loading
                onAccepted: passwordField.forceActiveFocus()
            }
            AppTextField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                label: "Пароль (мин. 8 символов) *"
                iconName: "lock"
                password: true
                enabled: !screen.loading
                onAccepted: repeatField.forceActiveFocus()
            }
            AppTextField {
                id: repeatField
                objectName: "repeatField"
                Layout.fillWidth: true
                label: "Повторите пароль"
                iconName: "lock"
                password: true
                enabled: !screen.loading
                onAccepted: referralField.forceActiveFocus()
            }
            AppTextField {
                id: referralField
                objectName: "referralField"
                Layout.fillWidth: true
                label: "Реферальный код (необязательно)"
                iconName: "gift"
                dimLabel: true
                enabled: !screen.loading
                onAccepted: screen.submit()
            }
            PrimaryButton {
                objectName: "registerButton"
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.m
                text: "Создать аккаунт"
                loading: screen.loading
                enabled: !screen.loading
                onClicked: screen.submit()
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                // At the narrowest window the line wraps instead of widening the column.
                Layout.maximumWidth: column.width
                spacing: AppTheme.space.m
                Icon { name: "gift"; color: AppTheme.palette.blue; size: AppTheme.iconSize.s }
                Text {
                    Layout.fillWidth: true
                    text: "2 дня бесплатного доступа при регистрации"
                    color: AppTheme.palette.blue
                    font.pixelSize: AppTheme.textSize.note
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }
            LinkText {
                objectName: "loginLink"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: AppTheme.space.xs
                prefix: "Уже есть аккаунт? "
                action: "Войти"
                actionColor: AppTheme.palette.linkRed
                onActivated: screen.loginRequested()
            }
        }
    }

    SnackBar { id: snack; objectName: "snack" }
}
