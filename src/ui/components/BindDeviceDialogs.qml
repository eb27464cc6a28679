import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components

// Binding this computer: first the device type, then an optional name. Shared by the set-up
// and subscription screens. Emits `finished(name, type)` only when both dialogs end with a
// result; dismissing either ends the procedure with nothing.
Item {
    id: flow
    property var deviceTypes: []
    signal finished(string name, string deviceType)

    property string chosenType: "smartphone"

    function open() {
        flow.chosenType = "smartphone"
        typeDialog.open()
    }

    AppDialog {
        id: typeDialog
        objectName: "typeDialog"
        parent: Overlay.overlay
        title: "Тип устройства"
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        contentItem: DialogBody {
            Flow {
                spacing: AppTheme.space.m
                Repeater {
                    model: flow.deviceTypes
                    ChoiceChip {
                        required property var modelData
                        objectName: "typeChip_" + modelData.code
                        text: modelData.label
                        selected: flow.chosenType === modelData.code
                        onClicked: flow.chosenType = modelData.code
                    }
                }
            }
        }
        footer: RowLayout {
            spacing: AppTheme.space.m
            Item { Layout.fillWidth: true; Layout.preferredHeight: 56 }
            DialogButton {
                objectName: "typeCancel"
                text: "Отмена"
                tone: AppTheme.white(0.6)
                onClicked: typeDialog.close()
            }
            DialogButton {
                objectName: "typeNext"
                focus: true
                text: "Далее"
                onClicked: {
                    typeDialog.close()
                    nameField.text = ""
                    nameDialog.open()
                }
            }
        }
    }

    AppDialog {
        id: nameDialog
        objectName: "nameDialog"
        parent: Overlay.overlay
        title: "Имя устройства"
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onOpened: nameField.forceActiveFocus()

        contentItem: DialogBody {
            ColumnLayout {
                spacing: AppTheme.space.xl
                Text {
                    Layout.fillWidth: true
                    text: "Задайте имя, чтобы легко узнавать устройство"
                    color: AppTheme.white(0.6)
                    font.pixelSize: AppTheme.textSize.body
                    wrapMode: Text.Wrap
                }
                AppTextField {
                    id: nameField
                    objectName: "deviceNameField"
                    Layout.fillWidth: true
                    label: "Например: Мой телефон"
                    dimLabel: true
                    onAccepted: bindButton.clicked()
                }
            }
        }
        footer: RowLayout {
            spacing: AppTheme.space.m
            Item { Layout.fillWidth: true; Layout.preferredHeight: 56 }
            DialogButton {
                objectName: "nameSkip"
                text: "Пропустить"
                tone: AppTheme.white(0.6)
                onClicked: {
                    nameDialog.close()
                    flow.finished("", flow.chosenType)
                }
            }
            DialogButton {
                id: bindButton
                objectName: "nameBind"
                text: "Привязать"
                onClicked: {
                    nameDialog.close()
                    flow.finished(nameField.text, flow.chosenType) // trimmed by the controller
                }
            }
        }
    }
}
