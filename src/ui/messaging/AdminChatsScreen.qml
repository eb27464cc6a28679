import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components
import Lirano.Session
import Lirano.Messaging

// The support staff's conversations; a card opens that user's chat.
Item {
    id: screen
    objectName: "adminChatsScreen"
    property alias model: chats
    readonly property url chatPage: Qt.resolvedUrl("SupportChatScreen.qml")

    AdminChatsModel { id: chats }

    // F5 and the header button refresh, as the pull does.
    Shortcut {
        sequence: "F5"
        enabled: screen.StackView.status === StackView.Active
        onActivated: chats.reload()
    }

    // Back from a conversation: its unread badge may be gone.
    Connections {
        target: PageStack
        function onClosed(page) {
            if (String(page) === String(screen.chatPage))
                chats.reload()
        }
    }

    GradientBackground { anchors.fill: parent }

    RowLayout {
        id: header
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: AppTheme.space.l
        height: 56
        spacing: AppTheme.space.l
        RoundIconButton {
            objectName: "backButton"
            iconName: "arrow_back"
            text: "Назад"
            onClicked: PageStack.pop()
        }
        Rectangle {
            width: 40
            height: 40
            radius: AppTheme.radius.l
            color: AppTheme.messaging.headerIconBackground
            Icon { anchors.centerIn: parent; name: "support_agent"; size: AppTheme.iconSize.ml; color: AppTheme.palette.brandRed }
        }
        Text {
            Layout.fillWidth: true
            text: "Чаты поддержки"
            color: AppTheme.palette.text
            font.pixelSize: AppTheme.textSize.heading
            font.weight: Font.Bold
            // The narrowest window leaves little room beside the header's buttons.
            elide: Text.ElideRight
            FullTextTip {}
        }
        RoundIconButton {
            objectName: "reloadButton"
            iconName: "refresh"
            text: "Обновить (F5)"
            onClicked: chats.reload()
        }
    }

    Item {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.topMargin: AppTheme.space.m

        ProgressRing {
            objectName: "chatsSpinner"
            anchors.centerIn: parent
            size: AppTheme.iconSize.xxl
            visible: chats.showSpinner
        }

        Column {
            objectName: "chatsEmpty"
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: AppTheme.space.l
            visible: chats.showEmpty
            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "forum"; size: AppTheme.iconSize.hero; color: AppTheme.palette.textFaint }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Нет чатов"
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.textSize.heading
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Сообщения от пользователей\nпоявятся здесь"
                color: AppTheme.palette.textMuted
                font.pixelSize: AppTheme.textSize.body
            }
        }

        ListView {
            id: list
            objectName: "chatList"
            anchors.fill: parent
            anchors.leftMargin: AppTheme.space.xxl
            anchors.rightMargin: AppTheme.space.xxl
            clip: true
            spacing: AppTheme.space.ml
            visible: !chats.showSpinner && count > 0
            model: chats.chats
            boundsBehavior: Flickable.DragOverBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: "Прокрутка" }
            activeFocusOnTab: false
            Keys.onPressed: (event) => ScrollKeys.handle(list, event)
            FocusFollower { flickable: list }
            delegate: AbstractButton {
                id: card
                required property var userId
                required property string name
                required property string letter
                required property string time
                required property string preview
                required property bool unread
                required property string badge
                objectName: "chatCard_" + userId
                text: name
                focusPolicy: Qt.StrongFocus
                Accessible.name: name
                Accessible.description: (unread ? "Непрочитанных: " + badge + ". " : "") + preview + ". " + time
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                FocusRing { targetRadius: AppTheme.darkTheme.card.radius }
                width: list.width
                height: 76
                onClicked: PageStack.push(screen.chatPage, { chatUserId: userId, chatUserName: name })
                background: Rectangle {
                    radius: AppTheme.darkTheme.card.radius
                    color: card.unread ? AppTheme.alpha(AppTheme.palette.redWash, 0.10)
                                       : card.down ? AppTheme.white(0.08) : AppTheme.white(0.04)
                    border.color: card.unread ? AppTheme.alpha(AppTheme.palette.redWash, 0.45)
                                              : card.visualFocus ? AppTheme.white(0.3) : AppTheme.white(0.06)
                }
                leftPadding: AppTheme.space.xl
                rightPadding: AppTheme.space.xl
                contentItem: RowLayout {
                    spacing: AppTheme.space.l
                    Rectangle {
                        width: 44
                        height: 44
                        radius: width / 2
                        color: AppTheme.alpha(AppTheme.palette.redWash, 0.25)
                        Text {
                            anchors.centerIn: parent
                            text: card.letter
                            textFormat: Text.PlainText
                            color: AppTheme.palette.text
                            font.pixelSize: AppTheme.textSize.heading
                            font.weight: Font.Bold
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: AppTheme.space.xs
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                objectName: "chatName"
                                Layout.fillWidth: true
                                text: card.name
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                                FullTextTip {}
                                color: AppTheme.palette.text
                                font.pixelSize: AppTheme.textSize.label
                                font.weight: card.unread ? Font.Bold : Font.Medium
                            }
                            Text {
                                objectName: "chatTime"
                                textFormat: Text.PlainText
                                text: card.time
                                color: AppTheme.palette.textFaint
                                font.pixelSize: AppTheme.textSize.small
                            }
                        }
                        Text {
                            objectName: "chatPreview"
                            Layout.fillWidth: true
                            text: card.preview
                            elide: Text.ElideRight
                            FullTextTip {}
                            maximumLineCount: 1
                            textFormat: Text.PlainText
                            color: card.unread ? AppTheme.white(0.8) : AppTheme.palette.textMuted
                            font.pixelSize: AppTheme.textSize.note
                        }
                    }
                    Rectangle {
                        objectName: "chatBadge"
                        visible: card.unread
                        width: Math.max(22, badgeText.implicitWidth + 12)
                        height: 22
                        radius: height / 2
                        color: AppTheme.messaging.unreadRed
                        Text {
                            id: badgeText
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: card.badge
                            color: AppTheme.palette.text
                            font.pixelSize: AppTheme.textSize.caption
                            font.weight: Font.Bold
                        }
                    }
                }
            }
        }
        PullToRefresh { flickable: list; onRefresh: chats.reload() }
    }
}
