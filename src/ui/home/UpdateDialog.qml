import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lirano.Components
import Lirano.Home

// The version check's dialog. The mandatory form has only "Скачать" and cannot be dismissed.
AppDialog {
    id: dialog
    objectName: "updateDialog"
    required property HomeScreenModel model
    readonly property var info: model.update
    readonly property bool mandatory: info.mandatory === true

    title: info.title || ""
    closePolicy: mandatory ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    onRejected: model.dismissUpdate()
    onClosed: if (!mandatory) model.dismissUpdate()

    ColumnLayout {
        width: parent.width
        spacing: AppTheme.space.ml
        Text {
            objectName: "updateVersion"
            Layout.fillWidth: true
            text: dialog.info.versionLine || ""
            textFormat: Text.PlainText
            color: AppTheme.palette.text
            font.pixelSize: AppTheme.textSize.label
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "updateChangelog"
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.info.changelog || ""
            textFormat: Text.PlainText
            color: AppTheme.palette.textMuted
            font.pixelSize: AppTheme.textSize.note
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "updateNotice"
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.info.notice || ""
            textFormat: Text.PlainText
            color: AppTheme.palette.orange
            font.pixelSize: AppTheme.textSize.note
            wrapMode: Text.Wrap
        }
    }

    footer: RowLayout {
        spacing: 0
        Item { Layout.fillWidth: true }
        DialogButton {
            objectName: "updateLater"
            visible: !dialog.mandatory
            text: "Позже"
            tone: AppTheme.palette.textMuted
            onClicked: dialog.close()
        }
        DialogButton {
            objectName: "updateDownload"
            focus: true
            text: "Скачать"
            onClicked: {
                if (dialog.model.download())
                    dialog.close()
            }
        }
    }
}
