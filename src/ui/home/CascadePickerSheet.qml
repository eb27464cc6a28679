import QtQuick
import Lirano.Components
import Lirano.Home

// "Страна сервера": the cascade countries; a choice is stored, nothing reconnects.
BottomSheet {
    id: sheet
    objectName: "cascadePicker"
    required property HomeScreenModel model
    title: "Страна сервера"

    Text {
        x: 20
        width: parent.width - 40
        bottomPadding: AppTheme.space.m
        text: "Авто — самый быстрый сервер автоматически."
        color: AppTheme.palette.textMuted
        font.pixelSize: AppTheme.textSize.note
        wrapMode: Text.Wrap
    }
    Repeater {
        model: sheet.model.state.cascadeRows
        delegate: SheetRow {
            required property var modelData
            objectName: "cascadeRow_" + modelData.code
            width: parent ? parent.width : 0
            selected: modelData.selected
            leading: Text { text: modelData.emoji; font.pixelSize: AppTheme.textSize.title }
            title: modelData.label
            onClicked: {
                sheet.close()
                sheet.model.chooseCascadeCountry(modelData.code)
            }
        }
    }
}
