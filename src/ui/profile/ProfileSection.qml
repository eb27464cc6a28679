import QtQuick
import QtQuick.Layouts
import Lirano.Components

// A card with a small title; its content goes below the title.
AppCard {
    id: section
    property string title
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 28
    border.color: AppTheme.white(0.06)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: AppTheme.space.xl
        spacing: AppTheme.space.l
        Text {
            textFormat: Text.PlainText
            visible: section.title.length > 0
            text: section.title
            color: AppTheme.palette.text
            font.pixelSize: AppTheme.darkTheme.textTheme.titleMedium
            font.weight: Font.Bold
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: AppTheme.space.l
        }
    }
}
