import QtQuick
import QtQuick.Layouts
import Lirano.Components
import Lirano.Session

// "/register-success": the account exists; sign in next.
Item {
    id: screen
    objectName: "registerSuccessScreen"
    signal loginRequested()
    // Read from the session when the route is built.
    property bool referralActivated: false
    property bool trialActivated: false
    property string message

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

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 96
                height: 96
                radius: width / 2
                color: AppTheme.palette.green
                Icon {
                    anchors.centerIn: parent
                    name: "check"
                    color: AppTheme.palette.text
                    size: AppTheme.iconSize.hero
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: AppTheme.space.x4l
                text: "Аккаунт создан!"
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.textSize.hero
                font.weight: Font.ExtraBold
            }
            Text {
                objectName: "successMessage"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.l
                text: screen.message
                color: AppTheme.white(0.6)
                font.pixelSize: AppTheme.textSize.label
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.3
            }
            MessageBox {
                objectName: "trialBox"
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.x4l
                visible: screen.trialActivated
                icon: "gift"
                tint: AppTheme.palette.blue
                textColor: AppTheme.palette.blue
                title: "Пробный период"
                text: "2 дня · 3 устройства · Все серверы"
            }
            MessageBox {
                objectName: "referralBox"
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.l
                visible: screen.referralActivated
                icon: "people"
                tint: AppTheme.palette.green
                textColor: AppTheme.palette.green
                title: "Реферальный код активирован"
                text: "Скидка 10% на первую покупку"
            }
            PrimaryButton {
                objectName: "signInButton"
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.x6l
                text: "Войти в аккаунт"
                onClicked: screen.loginRequested()
            }
        }
    }
}
