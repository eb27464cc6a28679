import QtQuick
import QtQuick.Layouts

// An explanation under a setting: a small blue information icon and dimmed text.
Rectangle {
    id: card
    property alias text: label.text
    readonly property QtObject style: AppTheme.settingsCard

    implicitHeight: row.implicitHeight + 2 * 12
    radius: AppTheme.radius.l
    color: style.infoBackground
    border.color: style.infoBorder

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: AppTheme.space.l
        spacing: AppTheme.space.ml
        Icon {
            Layout.alignment: Qt.AlignTop
            name: "info"
            color: AppTheme.palette.blue
            size: AppTheme.iconSize.xs
        }
        Text {
            id: label
            Layout.fillWidth: true
            color: card.style.infoText
            font.pixelSize: card.style.infoTextSize
            lineHeight: card.style.infoLineHeight
            wrapMode: Text.Wrap
        }
    }
}
