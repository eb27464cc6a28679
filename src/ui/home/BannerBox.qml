import QtQuick
import QtQuick.Layouts
import Lirano.Components

// A tinted box: an icon (or a spinner), a message and an optional action on the right.
Rectangle {
    id: box
    property string icon
    property bool spinner: false
    property color tint: AppTheme.palette.orange
    property alias text: label.text
    property string action
    property string actionName
    signal actionClicked()

    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: AppTheme.alpha(tint, 0.10)
    border.width: 1
    border.color: AppTheme.alpha(tint, 0.35)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        ProgressRing {
            visible: box.spinner
            size: 20
            color: box.tint
        }
        Icon {
            visible: !box.spinner && box.icon.length > 0
            name: box.icon
            color: box.tint
            size: 22
        }
        Text {
            id: label
            Layout.fillWidth: true
            color: AppTheme.palette.text
            font.pixelSize: AppTheme.textSize.note
            wrapMode: Text.Wrap
        }
        PrimaryButton {
            objectName: box.actionName
            visible: box.action.length > 0
            text: box.action
            fillColor: box.tint
            leftPadding: 14
            rightPadding: 14
            topPadding: 8
            bottomPadding: 8
            font.pixelSize: AppTheme.textSize.note
            onClicked: box.actionClicked()
        }
    }
}
