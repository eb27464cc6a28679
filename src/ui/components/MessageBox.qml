import QtQuick
import QtQuick.Layouts

// A tinted box with an icon and a message (errors in red, notes in blue or green).
Rectangle {
    id: box
    property alias text: label.text
    property string icon: "error"
    property color tint: "#FF5252"
    property color textColor: tint
    property alias title: titleLabel.text

    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.35)
    border.width: 1

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        Icon {
            Layout.alignment: titleLabel.visible ? Qt.AlignTop : Qt.AlignVCenter
            name: box.icon
            color: box.tint
            size: 20
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                id: titleLabel
                Layout.fillWidth: true
                visible: text.length > 0
                color: box.textColor
                font.pixelSize: 14
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            Text {
                id: label
                Layout.fillWidth: true
                color: titleLabel.visible ? Qt.rgba(1, 1, 1, 0.7) : box.textColor
                font.pixelSize: titleLabel.visible ? 12 : 13
                wrapMode: Text.Wrap
            }
        }
    }
}
