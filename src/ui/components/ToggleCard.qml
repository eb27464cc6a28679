import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A setting with a switch: a coloured icon in a tinted square, title, subtitle. The switch
// reports the new value (`toggled`); what it shows always follows `checked`.
Rectangle {
    id: card
    property string iconName
    property color iconColor: AppTheme.palette.lightBlue
    property string title
    property string subtitle
    property bool checked: false
    property alias switchItem: toggle
    readonly property QtObject style: AppTheme.settingsCard
    signal toggled(bool on)

    implicitHeight: row.implicitHeight + 2 * style.padding
    radius: style.radius
    color: style.color
    border.color: style.border

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: card.style.padding
        spacing: AppTheme.space.xl

        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: card.style.iconBox
            implicitHeight: card.style.iconBox
            radius: card.style.iconBoxRadius
            color: AppTheme.alpha(card.iconColor, card.style.iconTint)
            Icon {
                anchors.centerIn: parent
                name: card.iconName
                color: card.iconColor
                size: card.style.iconSize
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: AppTheme.space.xs
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: card.title
                color: AppTheme.palette.text
                font.pixelSize: card.style.toggleTitleSize
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: card.subtitle
                color: card.style.subtitle
                font.pixelSize: card.style.toggleSubtitleSize
                wrapMode: Text.Wrap
            }
        }
        Switch {
            id: toggle
            objectName: card.objectName + "Switch"
            Layout.alignment: Qt.AlignVCenter
            checked: card.checked
            Accessible.name: card.title
            Accessible.description: card.subtitle
            FocusRing { targetRadius: height / 2 }
            onToggled: {
                const on = checked
                // The controller's record decides what is shown.
                checked = Qt.binding(() => card.checked)
                card.toggled(on)
            }
            indicator: Rectangle {
                implicitWidth: 46
                implicitHeight: 26
                x: toggle.leftPadding
                y: (toggle.height - height) / 2
                radius: height / 2
                color: toggle.checked ? AppTheme.palette.switchOn : AppTheme.white(0.15)
                Behavior on color { ColorAnimation { duration: 120 } }
                Rectangle {
                    width: 20
                    height: 20
                    radius: AppTheme.radius.ml
                    y: 3
                    x: toggle.checked ? parent.width - width - 3 : 3
                    color: AppTheme.palette.text
                    Behavior on x { NumberAnimation { duration: 120 } }
                }
            }
        }
    }
}
