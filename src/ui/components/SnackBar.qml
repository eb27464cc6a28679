import QtQuick

// A short message at the bottom of the window, gone after `durationMs`.
Rectangle {
    id: bar
    property alias text: label.text
    property int durationMs: 4000
    property color tone: AppTheme.palette.snack

    function show(message, color) {
        label.text = message
        bar.tone = color !== undefined ? color : AppTheme.palette.snack
        bar.visible = true
        hideTimer.restart()
    }

    visible: false
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.margins: AppTheme.space.xxl
    height: label.implicitHeight + 28
    radius: AppTheme.radius.ml
    color: tone
    z: 100
    Accessible.role: Accessible.AlertMessage
    Accessible.name: label.text

    Text {
        id: label
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: AppTheme.space.xxl
        color: AppTheme.palette.text
        font.pixelSize: AppTheme.textSize.body
        wrapMode: Text.Wrap
    }

    Timer {
        id: hideTimer
        interval: bar.durationMs
        onTriggered: bar.visible = false
    }
}
