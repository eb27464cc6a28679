import QtQuick
import QtQuick.Controls.Basic
import Lirano.Components

// One message: its date header where one is due, then the bubble on the sender's side. The text
// is plain, selectable and copyable; a web link in it opens in the browser on a click.
Column {
    id: row
    required property var key
    required property bool own
    required property string text
    required property string time
    required property string dateHeader
    required property bool hasImage
    required property string imageSource
    required property bool imageRefused
    required property bool imageLocal
    required property bool imageDimmed
    required property string status
    required property bool read
    readonly property QtObject style: AppTheme.messaging
    signal imageTapped(string source)
    signal retryTapped(var id)
    // Finds and opens the links of the text (SupportChatModel.linkAt, openLink).
    property var links: null

    objectName: "bubble_" + key
    spacing: AppTheme.space.s
    topPadding: dateHeader.length > 0 ? AppTheme.space.s : 0

    Item {
        width: row.width
        height: 26
        visible: row.dateHeader.length > 0
        Rectangle {
            anchors.centerIn: parent
            width: headerText.implicitWidth + 20
            height: 24
            radius: AppTheme.radius.l
            color: AppTheme.white(0.06)
            Text {
                id: headerText
                objectName: "dateHeader"
                anchors.centerIn: parent
                text: row.dateHeader
                textFormat: Text.PlainText
                color: AppTheme.palette.textMuted
                font.pixelSize: AppTheme.textSize.small
                font.weight: Font.DemiBold
            }
        }
    }

    Item {
        width: row.width
        height: bubble.height
        Item {
            id: bubble
            readonly property real maxWidth: row.width - row.style.bubbleFreeSide
            width: Math.min(maxWidth, Math.max(measure.implicitWidth, statusRow.implicitWidth,
                                               row.hasImage ? row.style.imageWidth : 0) + 24)
            height: content.implicitHeight + 16
            anchors.right: row.own ? parent.right : undefined
            anchors.left: row.own ? undefined : parent.left

            ChatBubbleShape { anchors.fill: parent; own: row.own }
            // The text's one-line width decides how wide the bubble grows.
            Text {
                id: measure
                visible: false
                text: row.text
                font.pixelSize: row.style.messageFontSize
                textFormat: Text.PlainText
            }

            Column {
                id: content
                x: 12
                y: 8
                width: bubble.width - 24
                spacing: AppTheme.space.s

                ChatImage {
                    id: picture
                    objectName: "bubbleImage"
                    visible: row.hasImage
                    width: row.style.imageWidth
                    height: row.hasImage ? (broken ? 80 : Math.min(320, width * aspect)) : 0
                    source: row.imageSource
                    refused: row.imageRefused
                    opacity: row.imageDimmed ? 0.6 : 1
                    TapHandler {
                        enabled: !row.imageLocal && !picture.broken && row.imageSource.length > 0
                        onTapped: row.imageTapped(row.imageSource)
                    }
                }

                TextEdit {
                    id: body
                    objectName: "bubbleText"
                    visible: row.text.length > 0
                    width: content.width
                    text: row.text
                    wrapMode: TextEdit.Wrap
                    color: row.own ? AppTheme.palette.text : row.style.otherText
                    selectionColor: row.own ? AppTheme.alpha(AppTheme.palette.black, 0.35)
                                            : AppTheme.darkTheme.primaryColor
                    font.pixelSize: row.style.messageFontSize
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    selectByKeyboard: true
                    persistentSelection: true
                    activeFocusOnTab: false
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.description: (row.own ? "Вы" : "Поддержка") + ", " + row.time

                    function linkAt(x, y) {
                        return row.links ? row.links.linkAt(text, positionAt(x, y)) : ""
                    }
                    function openLink(link) {
                        if (row.links && link.length > 0)
                            row.links.openLink(link)
                    }
                    HoverHandler {
                        id: hover
                        cursorShape: body.linkAt(hover.point.position.x, hover.point.position.y).length > 0
                                     ? Qt.PointingHandCursor : Qt.IBeamCursor
                    }
                    // A click (not a selection) on a link opens it.
                    TapHandler {
                        acceptedButtons: Qt.LeftButton
                        onTapped: (point) => {
                            if (body.selectedText.length === 0)
                                body.openLink(body.linkAt(point.position.x, point.position.y))
                        }
                    }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: (point) => {
                            menu.link = body.linkAt(point.position.x, point.position.y)
                            menu.popup(body, point.position.x, point.position.y)
                        }
                    }
                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                            menu.link = ""
                            menu.popup(body, 0, body.height)
                            event.accepted = true
                        }
                    }
                    Menu {
                        id: menu
                        objectName: "bubbleMenu"
                        property string link
                        MenuItem {
                            objectName: "bubbleCopy"
                            Accessible.name: text
                            text: "Копировать"
                            onTriggered: {
                                if (body.selectedText.length === 0)
                                    body.selectAll()
                                body.copy()
                            }
                        }
                        MenuItem {
                            objectName: "bubbleSelectAll"
                            Accessible.name: text
                            text: "Выделить всё"
                            onTriggered: {
                                body.forceActiveFocus()
                                body.selectAll()
                            }
                        }
                        MenuItem {
                            objectName: "bubbleOpenLink"
                            Accessible.name: text
                            text: "Открыть ссылку"
                            enabled: menu.link.length > 0
                            height: enabled ? implicitHeight : 0
                            visible: enabled
                            onTriggered: body.openLink(menu.link)
                        }
                    }
                }
                Row {
                    id: statusRow
                    anchors.right: parent.right
                    spacing: AppTheme.space.xs
                    Text {
                        objectName: "bubbleTime"
                        textFormat: Text.PlainText
                        text: row.time
                        color: row.own ? AppTheme.white(0.7) : AppTheme.palette.textFaint
                        font.pixelSize: AppTheme.textSize.caption
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    ProgressRing {
                        objectName: "statusSending"
                        visible: row.status === "sending"
                        size: AppTheme.iconSize.tiny
                        color: AppTheme.palette.text
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Button {
                        id: retry
                        objectName: "statusFailed"
                        visible: row.status === "failed"
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 24
                        implicitHeight: 24
                        padding: 0
                        hoverEnabled: true
                        text: "Не отправлено. Повторить"
                        Accessible.name: text
                        ToolTip.visible: hovered || visualFocus
                        ToolTip.text: "Не отправлено. Нажмите, чтобы повторить"
                        ToolTip.delay: 300
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: row.retryTapped(row.key)
                        contentItem: Item {
                            Icon {
                                anchors.centerIn: parent
                                name: "error"
                                size: AppTheme.iconSize.xxs
                                color: AppTheme.palette.errorRed
                            }
                        }
                        background: Rectangle {
                            radius: width / 2
                            color: retry.down ? AppTheme.white(0.2) : retry.hovered ? AppTheme.white(0.1)
                                                                                      : "transparent"
                        }
                        FocusRing { targetRadius: retry.width / 2 }
                    }
                    Icon {
                        objectName: "statusSent"
                        visible: row.status === "sent"
                        name: row.read ? "done_all" : "check"
                        size: AppTheme.iconSize.xxs
                        color: AppTheme.white(0.8)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
}
