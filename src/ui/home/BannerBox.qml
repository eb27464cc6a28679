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
    radius: AppTheme.radius.l
    color: AppTheme.alpha(tint, 0.10)
    border.width: 1
    border.color: AppTheme.alpha(tint, 0.35)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: label.text

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: AppTheme.space.l
        spacing: AppTheme.space.ml
        ProgressRing {
            visible: box.spinner
            size: AppTheme.iconSize.m
            color: box.tint
        }
        Icon {
            visible: !box.spinner && box.icon.length > 0
            name: box.icon
            color: box.tint
            size: AppTheme.iconSize.ml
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
            leftPadding: AppTheme.space.xl
            rightPadding: AppTheme.space.xl
            topPadding: AppTheme.space.m
            bottomPadding: AppTheme.space.m
            font.pixelSize: AppTheme.textSize.note
            onClicked: box.actionClicked()
        }
    }
}
