import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components
import Lirano.Session
import Lirano.Settings

// The diagnostics page (over the tabs): the last lines of both diagnostic logs and the support
// report.
Item {
    id: screen
    objectName: "diagnosticsScreen"

    property alias model: diag
    readonly property var st: diag.state

    DiagnosticsModel {
        id: diag
        onChanged: {
            if (diag.state.message !== "") {
                snack.show(diag.state.message, diag.state.savedPath !== ""
                           ? AppTheme.palette.green : AppTheme.palette.errorRed)
                diag.clearMessage()
            }
        }
    }

    Shortcut {
        sequence: "F5"
        enabled: screen.StackView.status === StackView.Active
        onActivated: diag.refresh()
    }

    GradientBackground { anchors.fill: parent }

    RowLayout {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: AppTheme.space.l
        height: 48
        TextAction {
            objectName: "backButton"
            Accessible.name: "Назад"
            text: "‹ Назад"
            onClicked: PageStack.pop()
        }
        Text {
            Layout.fillWidth: true
            text: "Диагностика"
            color: AppTheme.palette.text
            font.pixelSize: AppTheme.darkTheme.textTheme.titleLarge
            font.weight: Font.Bold
            horizontalAlignment: Text.AlignHCenter
        }
        Item { implicitWidth: 72 }
    }

    ScrollPage {
        id: flick
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(flick.width - 32, 720)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: AppTheme.space.l

            Text {
                Layout.fillWidth: true
                text: "Отчёт содержит оба журнала, конфигурацию sing-box без ключей, версию программы, систему и настройки. Токенов, паролей и ссылок подключения в нём нет."
                color: AppTheme.palette.textMuted
                font.pixelSize: AppTheme.darkTheme.textTheme.bodyMedium
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: AppTheme.space.l
                PrimaryButton {
                    objectName: "saveReportButton"
                    text: screen.st.saving ? "Сохранение..." : "Сохранить отчёт"
                    spinnerWithText: screen.st.saving
                    enabled: !screen.st.saving
                    onClicked: diag.saveReport()
                }
                TextAction {
                    objectName: "openFolderButton"
                    visible: screen.st.savedPath !== ""
                    text: "Открыть папку"
                    onClicked: diag.openFolder()
                }
                Item { Layout.fillWidth: true }
                TextAction {
                    objectName: "refreshButton"
                    text: "Обновить"
                    onClicked: diag.refresh()
                }
            }

            Repeater {
                model: [
                    { title: "vpn_debug.log", body: screen.st.debugTail, name: "debugTail" },
                    { title: "vpn_health.log", body: screen.st.healthTail, name: "healthTail" }
                ]
                delegate: ColumnLayout {
                    Layout.fillWidth: true
                    spacing: AppTheme.space.s
                    Text {
                        textFormat: Text.PlainText
                        text: modelData.title
                        color: AppTheme.palette.textMuted
                        font.pixelSize: AppTheme.settingsList.sectionTitleSize
                        font.weight: Font.Bold
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: Math.min(logText.implicitHeight + 20, 260)
                        radius: AppTheme.radius.ml
                        color: AppTheme.logText.background
                        clip: true
                        Flickable {
                            id: logFlick
                            anchors.fill: parent
                            anchors.margins: AppTheme.space.ml
                            contentHeight: logText.implicitHeight
                            contentY: Math.max(0, contentHeight - height)
                            boundsBehavior: Flickable.StopAtBounds
                            TextEdit {
                                id: logText
                                objectName: modelData.name
                                textFormat: TextEdit.PlainText
                                activeFocusOnTab: true
                                Accessible.role: Accessible.StaticText
                                Accessible.name: modelData.title
                                Keys.onPressed: (event) => ScrollKeys.handle(logFlick, event)
                                width: logFlick.width
                                text: modelData.body
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.WrapAnywhere
                                color: AppTheme.logText.color
                                font.family: AppTheme.logText.family
                                font.pixelSize: AppTheme.logText.size
                            }
                        }
                    }
                }
            }
        }
    }

    SnackBar { id: snack }
}
