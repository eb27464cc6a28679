import QtQuick

// The ring drawn around a control that has the keyboard focus (not after a mouse click, where
// the control tells visual focus apart). Put it inside the control.
Rectangle {
    id: ring
    property Item target: parent
    // The item that takes the focus, when the ring is drawn around a part of it.
    property Item focusItem: target
    property real targetRadius: AppTheme.radius.l
    readonly property bool shown: focusItem !== null && focusItem.enabled
                                  && (focusItem.visualFocus !== undefined ? focusItem.visualFocus
                                                                           : focusItem.activeFocus)
    anchors.fill: target
    anchors.margins: -AppTheme.focus.gap
    radius: targetRadius + AppTheme.focus.gap
    color: "transparent"
    border.width: AppTheme.focus.width
    border.color: AppTheme.focus.ring
    visible: shown
    z: 100
}
