import QtQuick

// The ring drawn around a control that has the keyboard focus (not after a mouse click, where
// the control tells visual focus apart). Put it inside the control.
Rectangle {
    id: ring
    property Item target: parent
    property real targetRadius: AppTheme.radius.l
    readonly property bool shown: target !== null && target.enabled
                                  && (target.visualFocus !== undefined ? target.visualFocus
                                                                        : target.activeFocus)
    anchors.fill: target
    anchors.margins: -AppTheme.focus.gap
    radius: targetRadius + AppTheme.focus.gap
    color: "transparent"
    border.width: AppTheme.focus.width
    border.color: AppTheme.focus.ring
    visible: shown
    z: 100
}
