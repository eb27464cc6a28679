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
        case HomeRules.Failed: return AppTheme.home.latencyFailed
        case HomeRules.Good: return AppTheme.home.latencyGood
        case HomeRules.Fair: return AppTheme.home.latencyFair
        case HomeRules.Slow: return AppTheme.home.latencySlow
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
        Accessible.name: title
        Accessible.description: subtitle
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
    // The server's list can be long: only the rows near the sheet's view are made.
    WindowedRows {
        objectName: "regionRows"
        width: parent.width
        model: sheet.model.regions
        flickable: sheet.flickable
        rowHeight: 60
        delegate: SheetRow {
            id: regionRow
            required property int row
            required property var model
            objectName: "regionRow_" + model.code
            selected: model.selected
            leading: RegionBadge { code: regionRow.model.badge; size: AppTheme.iconSize.l }
            title: model.name
            subtitle: model.latency
            Accessible.name: title
            Accessible.description: subtitle
            dotColor: sheet.latencyColor(model.latencyTone)
            onClicked: {
                sheet.close()
                sheet.model.chooseRegion(model.code)
            }
        }
    }
}
