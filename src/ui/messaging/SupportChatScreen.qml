import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components
import Lirano.Session
import Lirano.Messaging

// The conversation with support; with `chatUserId` an administrator answers that user.
Item {
    id: screen
    objectName: "supportChatScreen"
    property int chatUserId: 0
    property string chatUserName: ""
    property alias model: chat
    readonly property QtObject style: AppTheme.messaging

    SupportChatModel {
        id: chat
        chatUserId: screen.chatUserId
        chatUserName: screen.chatUserName
        onScrollToBottomRequested: scroller.request()
        onSnack: (text) => snackBar.show(text)
        onImageChosen: (path) => screen.sendImage(path)
    }

    function sendText() {
        if (chat.send(input.text))
            input.text = ""
    }
    function sendImage(path) {
        if (chat.sendImageFile(path, input.text))
            input.text = ""
    }

    GradientBackground { anchors.fill: parent }

    // Header: back, icon, title and subtitle, the Telegram bot in user mode.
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
            color: screen.style.headerIconBackground
            Icon {
                anchors.centerIn: parent
                name: chat.state.iconName
                size: AppTheme.iconSize.ml
                color: AppTheme.palette.brandRed
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: AppTheme.space.xxs
            Text {
                objectName: "chatTitle"
                Layout.fillWidth: true
                text: chat.state.title
                textFormat: Text.PlainText
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.textSize.cardTitle
                font.weight: Font.Bold
                elide: Text.ElideRight
                FullTextTip {}
            }
            Text {
                objectName: "chatSubtitle"
                textFormat: Text.PlainText
                text: chat.state.subtitle
                color: AppTheme.palette.textMuted
                font.pixelSize: AppTheme.textSize.small
            }
        }
        Button {
            id: botButton
            objectName: "botButton"
            visible: chat.state.showBotButton
            onClicked: botDialog.open()
            text: "Бот"
            Accessible.name: "Telegram бот поддержки"
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            FocusRing { targetRadius: height / 2 }
            contentItem: Row {
                spacing: AppTheme.space.s
                Icon { name: "telegram"; size: AppTheme.iconSize.xs; color: AppTheme.palette.text; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: "Бот"
                    color: AppTheme.palette.text
                    font.pixelSize: AppTheme.textSize.body
                    font.weight: Font.DemiBold
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            background: Rectangle {
                implicitHeight: 34
                radius: implicitHeight / 2
                color: screen.style.telegramBlue
                opacity: botButton.down ? 0.8 : 1
            }
        }
    }

    // The messages, the spinner or the empty state.
    Item {
        id: body
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: inputBar.top
        anchors.topMargin: AppTheme.space.m

        ProgressRing {
            objectName: "chatSpinner"
            anchors.centerIn: parent
            size: AppTheme.iconSize.xxl
            visible: chat.state.showSpinner
        }

        Column {
            objectName: "chatEmpty"
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: AppTheme.space.l
            visible: chat.state.showEmpty
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "chat_bubble"
                size: AppTheme.iconSize.hero
                color: AppTheme.palette.textFaint
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Нет сообщений"
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.textSize.heading
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Задавайте вопросы, сообщайте\nо найденных багах и недоработках.\nМы ответим в ближайшее время!"
                color: AppTheme.palette.textMuted
                font.pixelSize: AppTheme.textSize.body
                lineHeight: 1.3
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: noteRow.implicitWidth + 24
                height: 32
                radius: height / 2
                color: AppTheme.alpha(AppTheme.palette.redWash, 0.12)
                border.color: AppTheme.alpha(AppTheme.palette.redWash, 0.3)
                Row {
                    id: noteRow
                    anchors.centerIn: parent
                    spacing: AppTheme.space.s
                    Icon { name: "attach"; size: AppTheme.iconSize.xxs; color: AppTheme.palette.brandRed; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: "Можно прикреплять скриншоты"
                        color: AppTheme.palette.brandRed
                        font.pixelSize: AppTheme.textSize.small
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }

        ListView {
            id: list
            objectName: "messageList"
            anchors.fill: parent
            anchors.leftMargin: AppTheme.space.l
            anchors.rightMargin: AppTheme.space.l
            clip: true
            spacing: AppTheme.space.s
            visible: count > 0
            model: chat.messages
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: "Прокрутка" }
            footer: Item { height: 8 }
            Accessible.role: Accessible.List
            Accessible.name: "Сообщения"
            Keys.onPressed: (event) => ScrollKeys.handle(list, event)
            FocusFollower { flickable: list }
            delegate: ChatBubble {
                width: list.width
                links: chat
                onImageTapped: (source) => PageStack.push(
                    Qt.resolvedUrl("ImageViewScreen.qml"), { source: source })
                onRetryTapped: (id) => chat.retry(id)
            }
        }

        // Scrolling to the bottom: after the next frame, animated over 300 ms.
        Item {
            id: scroller
            function request() { Qt.callLater(scroller.run) }
            function run() {
                if (!list.visible || list.count === 0)
                    return
                const from = list.contentY
                list.positionViewAtEnd()
                const to = list.contentY
                list.contentY = from
                scrollAnimation.from = from
                scrollAnimation.to = to
                scrollAnimation.restart()
            }
            NumberAnimation {
                id: scrollAnimation
                target: list
                property: "contentY"
                duration: 300
                easing.type: Easing.OutCubic
            }
        }

        // A picture dropped on the chat goes like a picked one.
        DropArea {
            anchors.fill: parent
            onDropped: (drop) => {
                if (drop.hasUrls && drop.urls.length > 0) {
                    screen.sendImage(drop.urls[0].toString())
                    drop.accept()
                }
            }
        }
    }

    // Input bar: picture, text, send.
    Rectangle {
        id: inputBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.max(64, inputFrame.height + 16)
        color: AppTheme.messaging.composerBar
        Rectangle { width: parent.width; height: 1; color: AppTheme.white(0.06) }

        RoundIconButton {
            id: imageButton
            objectName: "imageButton"
            anchors.left: parent.left
            anchors.leftMargin: AppTheme.space.m
            anchors.bottom: parent.bottom
            anchors.bottomMargin: AppTheme.space.l
            iconName: "add_photo"
            text: "Прикрепить изображение"
            onClicked: chat.pickImage()
        }

        Rectangle {
            id: inputFrame
            anchors.left: imageButton.right
            anchors.right: sendButton.left
            anchors.margins: AppTheme.space.m
            anchors.bottom: parent.bottom
            anchors.bottomMargin: AppTheme.space.ml
            height: Math.min(input.lineHeightPx * 4, Math.max(input.lineHeightPx, input.contentHeight)) + 20
            radius: AppTheme.radius.x4l
            color: AppTheme.darkTheme.inputDecoration.fill
            border.color: input.activeFocus ? AppTheme.darkTheme.inputDecoration.focusedBorder
                                            : AppTheme.darkTheme.inputDecoration.border
            Flickable {
                id: inputScroll
                anchors.fill: parent
                anchors.leftMargin: AppTheme.space.xl
                anchors.rightMargin: AppTheme.space.xl
                anchors.topMargin: AppTheme.space.ml
                anchors.bottomMargin: AppTheme.space.ml
                contentWidth: width
                contentHeight: input.contentHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                TextEdit {
                    id: input
                    objectName: "messageInput"
                    readonly property int maxLength: 2000
                    readonly property real lineHeightPx: fontMetrics.height
                    width: inputScroll.width
                    wrapMode: TextEdit.Wrap
                    color: AppTheme.palette.text
                    selectionColor: AppTheme.palette.linkRed
                    font.pixelSize: AppTheme.textSize.label
                    focus: true
                    activeFocusOnTab: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Сообщение"
                    // Tab leaves the field instead of typing a tab.
                    Keys.onTabPressed: (event) => {
                        input.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        event.accepted = true
                    }
                    Keys.onBacktabPressed: (event) => {
                        input.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        event.accepted = true
                    }
                    Accessible.description: "Ctrl+Enter отправляет"
                    onActiveFocusChanged: if (activeFocus) chat.warmUp()
                    onTextChanged: if (length > maxLength) remove(maxLength, length)
                    onCursorRectangleChanged: {
                        if (cursorRectangle.y < inputScroll.contentY)
                            inputScroll.contentY = cursorRectangle.y
                        else if (cursorRectangle.y + cursorRectangle.height > inputScroll.contentY + inputScroll.height)
                            inputScroll.contentY = cursorRectangle.y + cursorRectangle.height - inputScroll.height
                    }
                    // Enter is a line break; Ctrl+Enter sends; a pasted picture is sent with the text.
                    Keys.onPressed: (event) => {
                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                && (event.modifiers & Qt.ControlModifier)) {
                            screen.sendText()
                            event.accepted = true
                        } else if (event.matches(StandardKey.Paste) && chat.clipboardHasImage()) {
                            if (chat.sendClipboardImage(input.text))
                                input.text = ""
                            event.accepted = true
                        }
                    }
                    Text {
                        text: "Напишите сообщение..."
                        color: AppTheme.palette.textFaint
                        font: input.font
                        visible: input.length === 0 && input.preeditText.length === 0
                    }
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.NoButton
                        cursorShape: Qt.IBeamCursor
                    }
                    TapHandler { onTapped: chat.warmUp() }
                }
            }
            FontMetrics { id: fontMetrics; font: input.font }
        }

        Button {
            id: sendButton
            objectName: "sendButton"
            anchors.right: parent.right
            anchors.rightMargin: AppTheme.space.ml
            anchors.bottom: parent.bottom
            anchors.bottomMargin: AppTheme.space.ml
            width: 44
            height: 44
            onClicked: screen.sendText()
            text: "Отправить (Ctrl+Enter)"
            Accessible.name: text
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: text
            ToolTip.delay: 600
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            FocusRing { targetRadius: sendButton.width / 2 }
            contentItem: Item {
                Icon { anchors.centerIn: parent; name: "send"; size: AppTheme.iconSize.m; color: AppTheme.palette.text }
            }
            background: Rectangle {
                radius: sendButton.width / 2
                color: screen.style.sendButton
                opacity: sendButton.down ? 0.8 : 1
            }
        }
    }

    AppDialog {
        id: botDialog
        objectName: "botDialog"
        parent: Overlay.overlay
        title: "Telegram поддержка"
        contentItem: DialogBody {
            Text {
                text: "Вы также можете написать в поддержку через нашего Telegram бота."
                color: AppTheme.palette.textMuted
                font.pixelSize: AppTheme.textSize.label
                wrapMode: Text.Wrap
            }
        }
        footer: RowLayout {
            Item { Layout.fillWidth: true }
            DialogButton { text: "Отмена"; tone: AppTheme.palette.textMuted; onClicked: botDialog.close() }
            DialogButton {
                text: "Перейти"
                focus: true
                onClicked: {
                    botDialog.close()
                    chat.openBot()
                }
            }
        }
    }

    SnackBar { id: snackBar; objectName: "snackBar" }
}
