import QtQuick
import QtQuick.Controls.Basic

// A plain text button ("Пропустить", "Выйти из аккаунта").
Button {
    id: control
    property color tone: Qt.rgba(1, 1, 1, 0.6)
    flat: true
    font.pixelSize: 15
    font.weight: Font.DemiBold
    contentItem: Text {
        text: control.text
        font: control.font
        color: control.tone
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: 44
        radius: 10
        color: control.down ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
    }
}
