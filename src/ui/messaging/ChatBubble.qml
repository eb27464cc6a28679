import QtQuick
import Lirano.Components

// One message: its date header where one is due, then the bubble on the sender's side.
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

                Text {
                    id: body
                    objectName: "bubbleText"
                    visible: row.text.length > 0
                    width: content.width
                    text: row.text
                    wrapMode: Text.Wrap
                    color: row.own ? AppTheme.palette.text : row.style.otherText
                    font.pixelSize: row.style.messageFontSize
                    lineHeight: row.style.messageLineHeight
                    textFormat: Text.PlainText
                }
                Row {
                    id: statusRow
                    anchors.right: parent.right
                    spacing: AppTheme.space.xs
                    Text {
                        objectName: "bubbleTime"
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
                    Icon {
                        objectName: "statusFailed"
                        visible: row.status === "failed"
                        name: "error"
                        size: AppTheme.iconSize.xxs
                        color: AppTheme.palette.errorRed
                        anchors.verticalCenter: parent.verticalCenter
                        TapHandler { onTapped: row.retryTapped(row.key) }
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
