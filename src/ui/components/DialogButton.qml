import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A text button for dialog actions.
Button {
    id: control
    property color tone: AppTheme.palette.blue
    flat: true
    Layout.rightMargin: AppTheme.space.m
    Layout.bottomMargin: AppTheme.space.m
    font.pixelSize: AppTheme.textSize.label
    font.weight: Font.DemiBold
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    Accessible.name: text
    FocusRing { targetRadius: AppTheme.radius.ml }
    contentItem: Text {
        text: control.text
        font: control.font
        color: control.tone
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: 40
        implicitWidth: 64
        radius: AppTheme.radius.ml
        color: control.down ? AppTheme.white(0.10) : control.hovered ? AppTheme.white(0.05)
                                                                        : "transparent"
    }
}
