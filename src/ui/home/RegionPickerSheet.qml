import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components
import Lirano.Home

// "Выберите регион": the automatic row, then one row per region with its latency.
BottomSheet {
    id: sheet
    objectName: "regionPicker"
    required property HomeScreenModel model
    title: "Выберите регион"

    function latencyColor(tone) {
        switch (tone) {
        case 1: return AppTheme.home.latencyFailed
        case 2: return AppTheme.home.latencyGood
        case 3: return AppTheme.home.latencyFair
        case 4: return AppTheme.home.latencySlow
        default: return AppTheme.home.latencyUnmeasured
        }
    }

    SheetRow {
        objectName: "automaticRow"
        width: parent.width
        selected: sheet.model.state.automaticSelected
        leading: Text { text: "🌐"; font.pixelSize: AppTheme.textSize.title }
        title: "Автоматический"
        subtitle: sheet.model.state.automaticSubtitle
        onClicked: {
            if (sheet.model.chooseAutomatic())
                sheet.close()
        }
    }
    Rectangle {
        x: 20
        width: parent.width - 40
        height: 1
        color: AppTheme.home.cardBorder
    }
    Repeater {
        model: sheet.model.state.regionRows
        delegate: SheetRow {
            required property var modelData
            objectName: "regionRow_" + modelData.code
            width: parent ? parent.width : 0
            selected: modelData.selected
            leading: RegionBadge { code: modelData.badge; size: AppTheme.iconSize.l }
            title: modelData.name
            subtitle: modelData.latency
            dotColor: sheet.latencyColor(modelData.latencyTone)
            onClicked: {
                sheet.close()
                sheet.model.chooseRegion(modelData.code)
            }
        }
    }
}
