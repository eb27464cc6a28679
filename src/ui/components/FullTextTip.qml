import QtQuick
import QtQuick.Controls.Basic

// The whole text of an elided label, in a tooltip while the pointer rests on it. Put it inside
// the Text.
Item {
    id: tip
    readonly property Item label: parent // a Text
    anchors.fill: parent
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && tip.label !== null && tip.label.truncated
    ToolTip.text: tip.label ? tip.label.text : ""
    ToolTip.delay: 500
}
