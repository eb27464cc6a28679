import QtQuick
import QtQuick.Layouts
import Lirano.Components

// A label on the left and its value on the right, with a thin divider above unless first.
ColumnLayout {
    id: row
    property string label
    property string value
    property bool first: false
    default property alias trailing: valueSlot.data

    spacing: AppTheme.space.ml
    Rectangle {
        visible: !row.first
        Layout.fillWidth: true
        height: 1
        color: AppTheme.palette.divider
    }
    RowLayout {
        Layout.fillWidth: true
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: row.label
            color: AppTheme.palette.textMuted
            font.pixelSize: AppTheme.darkTheme.textTheme.bodyMedium
        }
        Item {
            id: valueSlot
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            visible: children.length > 0
        }
        Text {
            objectName: row.objectName.length > 0 ? row.objectName + "Value" : ""
            textFormat: Text.PlainText
            visible: valueSlot.children.length === 0
            text: row.value
            color: AppTheme.palette.text
            font.pixelSize: AppTheme.darkTheme.textTheme.bodyMedium
            font.weight: Font.DemiBold
        }
    }
}
