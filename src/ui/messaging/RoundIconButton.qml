import QtQuick
import QtQuick.Controls.Basic
import Lirano.Components

// A round icon button of the messaging headers and the input bar.
Button {
    id: control
    property string iconName
    property color tone: AppTheme.palette.text
    implicitWidth: 40
    implicitHeight: 40
    // `text` names the button (screen readers, the tooltip); only the icon is drawn.
    hoverEnabled: true
    Accessible.name: text
    ToolTip.visible: hovered && text.length > 0
    ToolTip.text: text
    ToolTip.delay: 600
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    FocusRing { targetRadius: width / 2 }
    contentItem: Item {
        Icon { anchors.centerIn: parent; name: control.iconName; size: AppTheme.iconSize.ml; color: control.tone }
    }
    background: Rectangle {
        radius: width / 2
        color: control.down ? AppTheme.white(0.14)
                            : control.hovered || control.visualFocus ? AppTheme.white(0.08)
                                                                     : "transparent"
    }
}
