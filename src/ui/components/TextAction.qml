import QtQuick
import QtQuick.Controls.Basic

// A plain text button ("Пропустить", "Выйти из аккаунта").
Button {
    id: control
    property color tone: AppTheme.white(0.6)
    flat: true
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
        implicitHeight: 44
        radius: AppTheme.radius.ml
        color: control.down ? AppTheme.white(0.08) : "transparent"
    }
}
