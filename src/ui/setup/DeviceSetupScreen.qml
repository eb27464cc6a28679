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

    Flickable {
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
                radius: 44
                color: Qt.rgba(0.10, 0.36, 0.77, 0.22)
                border.color: Qt.rgba(0.29, 0.62, 1.0, 0.5)
                border.width: 2
                Icon {
                    anchors.centerIn: parent
                    name: "phone_badge"
                    color: AppTheme.palette.blue
                    size: 42
                }
            }
            Text {
                objectName: "greeting"
                Layout.fillWidth: true
                Layout.topMargin: 20
                text: Session.state.greeting
                color: "white"
                font.pixelSize: 26
                font.weight: Font.ExtraBold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: "Привяжите это устройство для\nподключения к VPN"
                color: Qt.rgba(1, 1, 1, 0.55)
                font.pixelSize: 15
                horizontalAlignment: Text.AlignHCenter
                lineHeight: 1.3
            }

            // Subscription.
            Rectangle {
                objectName: "subscriptionBox"
                Layout.fillWidth: true
                Layout.topMargin: 24
                visible: Session.state.subscriptionVisible
                readonly property color tone: Session.state.subscriptionActive ? "#00E676" : "#FF5252"
                implicitHeight: subRow.implicitHeight + 28
                radius: 14
                color: Qt.rgba(tone.r, tone.g, tone.b, 0.10)
                border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.35)
                RowLayout {
                    id: subRow
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 12
                    Icon {
                        name: Session.state.subscriptionActive ? "check_circle" : "warning"
                        color: parent.parent.tone
                        size: 26
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            text: Session.state.subscriptionTitle
                            color: parent.parent.parent.tone
                            font.pixelSize: 15
                            font.weight: Font.Bold
                        }
                        Text {
                            Layout.fillWidth: true
                            text: Session.state.subscriptionSubtitle
                            color: Qt.rgba(1, 1, 1, 0.65)
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }

            // This computer.
            AppCard {
                objectName: "thisDeviceBox"
                Layout.fillWidth: true
                Layout.topMargin: 12
                implicitHeight: devRow.implicitHeight + 28
                border.color: Qt.rgba(1, 1, 1, 0.06)
                RowLayout {
                    id: devRow
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 12
                    Icon { name: "phone_badge"; color: AppTheme.palette.blue; size: 26 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            objectName: "deviceName"
                            Layout.fillWidth: true
                            text: screen.st.deviceName
                            color: "white"
                            font.pixelSize: 15
                            font.weight: Font.Bold
                            elide: Text.ElideRight
                        }
                        Text {
                            text: "Текущее устройство"
                            color: Qt.rgba(1, 1, 1, 0.5)
                            font.pixelSize: 13
                        }
                    }
                }
            }

            // Device limit reached: unbind one on the spot.
            Rectangle {
                objectName: "limitPanel"
                Layout.fillWidth: true
                Layout.topMargin: 12
                visible: screen.st.showLimitPanel
                implicitHeight: limitColumn.implicitHeight + 28
                radius: 14
                color: Qt.rgba(1.0, 0.6, 0.0, 0.10)
                border.color: Qt.rgba(1.0, 0.6, 0.0, 0.45)
                ColumnLayout {
                    id: limitColumn
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 8
                    RowLayout {
                        spacing: 8
                        Icon { name: "warning"; color: AppTheme.palette.orange; size: 20 }
                        Text {
                            objectName: "limitTitle"
                            Layout.fillWidth: true
                            text: screen.st.limitTitle
                            color: AppTheme.palette.orange
                            font.pixelSize: 14
                            font.weight: Font.Bold
                            wrapMode: Text.Wrap
                        }
                    }
                    Text {
                        text: "Отвяжите одно из устройств:"
                        color: Qt.rgba(1, 1, 1, 0.7)
                        font.pixelSize: 13
                    }
                    Repeater {
                        model: setup.devices
                        delegate: Rectangle {
                            required property string deviceId
                            required property string title
                            required property string subtitle
                            required property string iconName
                            Layout.fillWidth: true
                            implicitHeight: 56
                            radius: 10
                            color: Qt.rgba(1, 1, 1, 0.04)
                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: 12
                                anchors.rightMargin: 8
                                spacing: 10
                                Icon { name: iconName; color: Qt.rgba(1, 1, 1, 0.7); size: 22 }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Text {
                                        Layout.fillWidth: true
                                        text: title
                                        color: "white"
                                        font.pixelSize: 14
                                        font.weight: Font.DemiBold
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: subtitle
                                        visible: text.length > 0
                                        color: Qt.rgba(1, 1, 1, 0.4)
                                        font.pixelSize: 12
                                        elide: Text.ElideRight
                                    }
                                }
                                AbstractButton {
                                    objectName: "unbind_" + deviceId
                                    implicitWidth: chipText.implicitWidth + 24
                                    implicitHeight: 32
                                    onClicked: setup.unbind(deviceId)
                                    background: Rectangle {
                                        radius: 16
                                        color: Qt.rgba(1.0, 0.09, 0.27, parent.down ? 0.35 : 0.18)
                                        border.color: Qt.rgba(1.0, 0.32, 0.32, 0.6)
                                    }
                                    contentItem: Text {
                                        id: chipText
                                        text: "Отвязать"
                                        color: "#FF5252"
                                        font.pixelSize: 13
                                        font.weight: Font.Bold
                                        horizontalAlignment: Text.AlignHCenter
                                        verticalAlignment: Text.AlignVCenter
                                    }
                                }
                            }
                        }
                    }
                }
            }

            MessageBox {
                objectName: "errorBox"
                Layout.fillWidth: true
                Layout.topMargin: 12
                visible: screen.st.hasError
                text: screen.st.errorText
                icon: "error"
                tint: AppTheme.palette.errorRed
            }

            PrimaryButton {
                objectName: "bindButton"
                Layout.fillWidth: true
                Layout.topMargin: 24
                text: screen.st.binding ? "Привязка..." : "Привязать устройство"
                iconName: "link"
                spinnerWithText: screen.st.binding
                enabled: !screen.st.binding
                onClicked: dialogs.open()
            }
            TextAction {
                objectName: "skipButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                text: "Пропустить и перейти в аккаунт"
                onClicked: setup.skip()
            }
            TextAction {
                objectName: "logoutButton"
                Layout.alignment: Qt.AlignHCenter
                text: "Выйти из аккаунта"
                tone: "#FF5252"
                onClicked: setup.logout()
            }
        }
    }
}
