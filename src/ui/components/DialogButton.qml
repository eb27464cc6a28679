import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A text button for dialog actions.
Button {
    id: control
    property color tone: "#4A9FFF"
    flat: true
    Layout.rightMargin: 8
    Layout.bottomMargin: 8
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
        implicitHeight: 40
        implicitWidth: 64
        radius: 10
        color: control.down ? Qt.rgba(1, 1, 1, 0.10) : control.hovered ? Qt.rgba(1, 1, 1, 0.05)
                                                                        : "transparent"
    }
}
