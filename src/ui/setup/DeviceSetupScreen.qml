import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components
import Lirano.Setup
import Lirano.Session

// "/setup": bind this computer to the account, skip, or sign out.
Item {
    id: screen
    objectName: "deviceSetupScreen"

    property alias model: setup
    readonly property var st: setup.state

    DeviceSetupModel { id: setup }

    BindDeviceDialogs {
        id: dialogs
        deviceTypes: setup.deviceTypes
        onFinished: function (name, deviceType) { setup.bind(name, deviceType) }
    }

    GradientBackground { anchors.fill: parent }

    ScrollPage {
        anchors.fill: parent
        contentHeight: Math.max(column.implicitHeight + 64, height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 48, 420)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (parent.height - implicitHeight) / 2)
            spacing: 0

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 88
                height: 88
                radius: width / 2
                color: AppTheme.alpha(AppTheme.palette.primaryWash, 0.22)
                border.color: AppTheme.alpha(AppTheme.palette.blueWash, 0.5)
                border.width: 2
                Icon {
                    anchors.centerIn: parent
                    name: "phone_badge"
                    color: AppTheme.palette.blue
                    size: AppTheme.iconSize.emblem
                }
            }
            Text {
                objectName: "greeting"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.x3l
                text: Session.state.greeting
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.textSize.hero
                font.weight: Font.ExtraBold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.m
                text: "Привяжите это устройство для\nподключения к VPN"
                color: AppTheme.white(0.55)
                font.pixelSize: AppTheme.textSize.label
                horizontalAlignment: Text.AlignHCenter
                lineHeight: 1.3
            }

            // Subscription.
            MessageBox {
                objectName: "subscriptionBox"
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.x4l
                form: MessageBox.Status
                visible: Session.state.subscriptionVisible
                tint: Session.state.subscriptionActive ? AppTheme.palette.green
                                                       : AppTheme.palette.errorRed
                icon: Session.state.subscriptionActive ? "check_circle" : "warning"
                title: Session.state.subscriptionTitle
                text: Session.state.subscriptionSubtitle
            }

            // This computer.
            AppCard {
                objectName: "thisDeviceBox"
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.l
                implicitHeight: devRow.implicitHeight + 28
                border.color: AppTheme.white(0.06)
                RowLayout {
                    id: devRow
                    anchors.fill: parent
                    anchors.margins: AppTheme.space.xl
                    spacing: AppTheme.space.l
                    Icon { name: "phone_badge"; color: AppTheme.palette.blue; size: AppTheme.iconSize.xl }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: AppTheme.space.xxs
                        Text {
                            objectName: "deviceName"
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: screen.st.deviceName
                            color: AppTheme.palette.text
                            font.pixelSize: AppTheme.textSize.label
                            font.weight: Font.Bold
                            elide: Text.ElideRight
                            FullTextTip {}
                        }
                        Text {
                            text: "Текущее устройство"
                            color: AppTheme.white(0.5)
                            font.pixelSize: AppTheme.textSize.note
                        }
                    }
                }
            }

            // Device limit reached: unbind one on the spot.
            MessageBox {
                objectName: "limitPanel"
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.l
                form: MessageBox.Panel
                visible: screen.st.showLimitPanel
                tint: AppTheme.palette.orange
                wash: AppTheme.palette.orangeWash
                icon: "warning"
                title: screen.st.limitTitle
                titleObjectName: "limitTitle"
                text: "Отвяжите одно из устройств:"

                Repeater {
                    model: setup.devices
                    delegate: Rectangle {
                        required property string deviceId
                        required property string title
                        required property string subtitle
                        required property string iconName
                        Layout.fillWidth: true
                        implicitHeight: 56
                        radius: AppTheme.radius.ml
                        color: AppTheme.white(0.04)
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: AppTheme.space.l
                            anchors.rightMargin: AppTheme.space.m
                            spacing: AppTheme.space.ml
                            Icon { name: iconName; color: AppTheme.white(0.7); size: AppTheme.iconSize.ml }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Text {
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    text: title
                                    color: AppTheme.palette.text
                                    font.pixelSize: AppTheme.textSize.body
                                    font.weight: Font.DemiBold
                                    elide: Text.ElideRight
                                    FullTextTip {}
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    text: subtitle
                                    visible: text.length > 0
                                    color: AppTheme.white(0.4)
                                    font.pixelSize: AppTheme.textSize.small
                                    elide: Text.ElideRight
                                    FullTextTip {}
                                }
                            }
                            AbstractButton {
                                objectName: "unbind_" + deviceId
                                Accessible.name: "Отвязать"
                                text: "Отвязать"
                                Accessible.description: title
                                Keys.onReturnPressed: clicked()
                                Keys.onEnterPressed: clicked()
                                FocusRing { targetRadius: parent.implicitHeight / 2 }
                                implicitWidth: chipText.implicitWidth + 24
                                implicitHeight: 32
                                onClicked: setup.unbind(deviceId)
                                background: Rectangle {
                                    radius: parent.implicitHeight / 2
                                    color: AppTheme.alpha(AppTheme.palette.alertWash, parent.down ? 0.35 : 0.18)
                                    border.color: AppTheme.alpha(AppTheme.palette.errorWash, 0.6)
                                }
                                contentItem: Text {
                                    id: chipText
                                    text: "Отвязать"
                                    color: AppTheme.palette.errorRed
                                    font.pixelSize: AppTheme.textSize.note
                                    font.weight: Font.Bold
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                }
                            }
                        }
                    }
                }
            }

            MessageBox {
                objectName: "errorBox"
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.l
                visible: screen.st.hasError
                text: screen.st.errorText
                icon: "error"
                tint: AppTheme.palette.errorRed
            }

            PrimaryButton {
                objectName: "bindButton"
                // The screen opens on its main action: Enter binds.
                focus: true
                Layout.fillWidth: true
                Layout.topMargin: AppTheme.space.x4l
                text: screen.st.binding ? "Привязка..." : "Привязать устройство"
                iconName: "link"
                spinnerWithText: screen.st.binding
                enabled: !screen.st.binding
                onClicked: dialogs.open()
            }
            TextAction {
                objectName: "skipButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: AppTheme.space.m
                text: "Пропустить и перейти в аккаунт"
                onClicked: setup.skip()
            }
            TextAction {
                objectName: "logoutButton"
                Layout.alignment: Qt.AlignHCenter
                text: "Выйти из аккаунта"
                tone: AppTheme.palette.errorRed
                onClicked: setup.logout()
            }
        }
    }
}
