import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic

// A modal dialog in the theme's card style.
Dialog {
    id: dialog
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 360, 380)
    // Never taller than the window: the body (a DialogBody) scrolls instead.
    height: Math.min(implicitHeight, parent ? parent.height - 32 : implicitHeight)
    // The keys go to the dialog while it is open; a dialog gives the first focus to its default
    // button (focus: true), so Enter activates it.
    focus: true
    padding: AppTheme.space.x3l
    topPadding: AppTheme.space.m

    background: Rectangle {
        color: AppTheme.darkTheme.card.color
        radius: AppTheme.radius.x4l
        border.color: AppTheme.white(0.08)
    }

    header: Text {
        text: dialog.title
        color: AppTheme.palette.text
        font.pixelSize: AppTheme.textSize.dialogTitle
        font.weight: Font.Bold
        padding: AppTheme.space.x3l
        bottomPadding: AppTheme.space.m
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }

    Overlay.modal: Rectangle { color: AppTheme.alpha(AppTheme.palette.black, 0.6) }
}
