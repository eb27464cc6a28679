import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components

// One notice: accent and icon by kind, stronger while unread. Swiping left, its delete button,
// the Delete key while it has the focus and its context menu delete it.
SwipeDelegate {
    id: card
    required property var noticeId
    required property string title
    required property string body
    required property string time
    required property string accent
    required property string kindIcon
    required property bool unread
    readonly property color tone: AppTheme.messaging.noticeAccent[accent] || AppTheme.palette.blue
    signal opened(var id)
    signal deleted(var id)

    objectName: "notice_" + noticeId
    padding: AppTheme.space.xl
    onClicked: if (unread) opened(noticeId)
    text: title
    // A delegate takes no focus by default; a notice is a stop of the Tab chain.
    focusPolicy: Qt.StrongFocus
    Accessible.name: title
    Accessible.description: (unread ? "Непрочитанное. " : "") + body + ". " + time
    Keys.onDeletePressed: card.deleted(card.noticeId)
    Keys.onReturnPressed: card.clicked()
    Keys.onEnterPressed: card.clicked()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            menu.popup(card, AppTheme.space.xxl, card.height / 2)
            event.accepted = true
        }
    }
    FocusRing { targetRadius: AppTheme.darkTheme.card.radius }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => menu.popup(card, point.position.x, point.position.y)
    }
    Menu {
        id: menu
        objectName: "noticeMenu"
        MenuItem {
            objectName: "noticeMenuRead"
            Accessible.name: text
            text: "Отметить прочитанным"
            enabled: card.unread
            onTriggered: card.opened(card.noticeId)
        }
        MenuItem {
            objectName: "noticeMenuDelete"
            Accessible.name: text
            text: "Удалить"
            onTriggered: card.deleted(card.noticeId)
        }
    }
    swipe.right: Rectangle {
        width: card.width
        height: card.height
        radius: AppTheme.darkTheme.card.radius
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 1.0; color: AppTheme.palette.errorRed }
        }
        Icon {
            anchors.right: parent.right
            anchors.rightMargin: AppTheme.space.x3l
            anchors.verticalCenter: parent.verticalCenter
            name: "delete"
            size: AppTheme.iconSize.l
            color: AppTheme.palette.text
        }
    }
    swipe.onCompleted: {
        card.deleted(card.noticeId)
        resetTimer.restart()
    }
    // A delete the server refused leaves the card: it slides back into view.
    Timer { id: resetTimer; interval: 1500; onTriggered: card.swipe.close() }

    background: Rectangle {
        radius: AppTheme.darkTheme.card.radius
        border.width: 1
        border.color: card.unread ? AppTheme.alpha(card.tone, 0.45) : AppTheme.white(0.06)
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0.0
                color: card.unread ? AppTheme.alpha(card.tone, 0.18) : AppTheme.white(0.04)
                Behavior on color { ColorAnimation { duration: 200 } }
            }
            GradientStop {
                position: 1.0
                color: card.unread ? AppTheme.alpha(card.tone, 0.05) : AppTheme.white(0.04)
                Behavior on color { ColorAnimation { duration: 200 } }
            }
        }
    }

    contentItem: RowLayout {
        spacing: AppTheme.space.l
        Rectangle {
            Layout.alignment: Qt.AlignTop
            width: 40
            height: 40
            radius: AppTheme.radius.l
            color: AppTheme.alpha(card.tone, card.unread ? 0.18 : 0.08)
            Icon {
                anchors.centerIn: parent
                name: card.kindIcon
                size: AppTheme.iconSize.ml
                color: card.tone
                opacity: card.unread ? 1 : 0.45
                Behavior on opacity { NumberAnimation { duration: 200 } }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: AppTheme.space.xs
            RowLayout {
                Layout.fillWidth: true
                spacing: AppTheme.space.s
                Rectangle {
                    visible: card.unread
                    width: 8
                    height: 8
                    radius: AppTheme.radius.xs
                    color: card.tone
                    Rectangle {
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        radius: width / 2
                        color: AppTheme.alpha(card.tone, 0.3)
                        z: -1
                    }
                }
                Text {
                    objectName: "noticeTitle"
                    Layout.fillWidth: true
                    text: card.title
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    FullTextTip {}
                    color: card.unread ? AppTheme.palette.text : AppTheme.white(0.75)
                    font.pixelSize: AppTheme.textSize.label
                    font.weight: card.unread ? Font.Bold : Font.Normal
                }
                Text {
                    objectName: "noticeTime"
                    textFormat: Text.PlainText
                    text: card.time
                    color: AppTheme.palette.textFaint
                    font.pixelSize: AppTheme.textSize.small
                }
                RoundIconButton {
                    objectName: "deleteNotice"
                    implicitWidth: 28
                    implicitHeight: 28
                    iconName: "delete"
                    tone: AppTheme.palette.textMuted
                    text: "Удалить уведомление"
                    onClicked: card.deleted(card.noticeId)
                }
            }
            Text {
                objectName: "noticeBody"
                Layout.fillWidth: true
                text: card.body
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: card.unread ? AppTheme.white(0.8) : AppTheme.white(0.5)
                font.pixelSize: AppTheme.textSize.note
                lineHeight: 1.4
                Behavior on color { ColorAnimation { duration: 200 } }
            }
        }
    }
}
