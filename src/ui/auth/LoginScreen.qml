import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components
import Lirano.Auth
import Lirano.Session

// "/login": sign in with login and password.
Item {
    id: screen
    objectName: "loginScreen"
    signal registerRequested()

    readonly property bool loading: Session.state.loading

    function submit() {
        const message = form.submitLogin(loginField.text, passwordField.text)
        if (message.length > 0)
            snack.show(message)
    }

    SignInForm { id: form }

    GradientBackground { anchors.fill: parent }

    ScrollPage {
        anchors.fill: parent
        contentHeight: Math.max(column.implicitHeight + 64, height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 48, 400)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (parent.height - implicitHeight) / 2)
            spacing: 0

            Image {
                Layout.alignment: Qt.AlignHCenter
                source: "qrc:/assets/Lirano_icon.png"
                sourceSize: Qt.size(180, 180)
                Layout.preferredWidth: 90
                Layout.preferredHeight: 90
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: AppTheme.space.xxl
                text: "ЛираноVPN"
                color: AppTheme.palette.brandRed
                font.pixelSize: AppTheme.textSize.display
                font.weight: Font.ExtraBold
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: AppTheme.space.s
                text: "Вход в аккаунт"
                color: AppTheme.white(0.5)
                font.pixelSize: AppTheme.textSize.label
            }
            MessageBox {
                objectName: "errorBox"
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.x4l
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
                Layout.topMargin: AppTheme.space.x4l
                label: "Логин"
                iconName: "person"
                enabled: !screen.loading
                onAccepted: passwordField.forceActiveFocus()
            }
            AppTextField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.xl
                label: "Пароль"
                iconName: "lock"
                password: true
                enabled: !screen.loading
                onAccepted: screen.submit()
            }
            PrimaryButton {
                objectName: "loginButton"
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.x4l
                text: "Войти"
                loading: screen.loading
                enabled: !screen.loading
                onClicked: screen.submit()
            }
            LinkText {
                objectName: "registerLink"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: AppTheme.space.x3l
                prefix: "Нет аккаунта? "
                action: "Создать"
                actionColor: AppTheme.palette.linkRed
                onActivated: screen.registerRequested()
            }
        }
    }

    SnackBar { id: snack; objectName: "snack" }
}
