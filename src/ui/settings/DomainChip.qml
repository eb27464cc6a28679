import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components

// One listed entry (a domain, or a program in a plain face): an icon, the text and a close mark.
Rectangle {
    id: chip
    property string domain
    property bool monospace: true
    property string iconName: "arrow_forward"
    property color iconColor: AppTheme.palette.blue
    signal removeRequested()

    implicitHeight: 44
    radius: AppTheme.radius.l
    color: AppTheme.settingsCard.chip
    border.color: AppTheme.settingsCard.chipBorder

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: AppTheme.space.xl
        anchors.rightMargin: AppTheme.space.xs
        spacing: AppTheme.space.ml
        Icon {
            name: chip.iconName
            color: chip.iconColor
            size: AppTheme.iconSize.s
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: chip.domain
            color: AppTheme.palette.text
            font.pixelSize: AppTheme.textSize.body
            font.family: chip.monospace ? AppTheme.settingsCard.monoFamily : Qt.application.font.family
            elide: Text.ElideRight
            FullTextTip {}
        }
        AbstractButton {
            objectName: "remove_" + chip.domain
            implicitWidth: 36
            implicitHeight: 36
            onClicked: chip.removeRequested()
            text: "Удалить " + chip.domain
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            FocusRing { targetRadius: AppTheme.radius.l }
            contentItem: Icon {
                name: "close"
                color: AppTheme.palette.textMuted
                size: AppTheme.iconSize.s
            }
            background: null
        }
    }
}
