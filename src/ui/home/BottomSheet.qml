import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Lirano.Components

// A modal sheet that slides up from the bottom edge of the window; Esc or a tap outside
// closes it.
Popup {
    id: sheet
    default property alias content: body.data
    property string title
    // The sheet's scrolling, for long lists inside it.
    readonly property alias flickable: page

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: 0
    width: parent ? parent.width : 400
    height: Math.min(body.implicitHeight + 64, parent ? parent.height * 0.8 : 600)
    y: parent ? parent.height - height : 0
    padding: 0

    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent.height; to: sheet.parent.height - sheet.height; duration: 220; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "y"; to: sheet.parent.height; duration: 180; easing.type: Easing.InCubic }
    }

    Overlay.modal: Rectangle { color: AppTheme.alpha(AppTheme.palette.black, 0.55) }

    background: Rectangle {
        color: AppTheme.darkTheme.card.color
        radius: AppTheme.home.sheetRadius
        // Square lower corners: the sheet sits on the window's edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
    }

    contentItem: ScrollPage {
        id: page
        clip: true
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            width: parent.width
            topPadding: AppTheme.space.ml
            bottomPadding: AppTheme.space.x4l
            spacing: 0
            Rectangle {
                objectName: "sheetHandle"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 4
                radius: AppTheme.radius.xxs
                color: AppTheme.home.sheetHandle
            }
            Text {
                textFormat: Text.PlainText
                x: 20
                width: parent.width - 40
                topPadding: AppTheme.space.xxl
                bottomPadding: AppTheme.space.m
                text: sheet.title
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.textSize.heading
                font.weight: Font.Bold
            }
            Column {
                id: body
                width: parent.width
            }
        }
    }
}
