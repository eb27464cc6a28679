import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components
import Lirano.Session
import Lirano.Messaging

// The notice inbox: cards by kind; tap marks read; swipe left, the card's delete button, the
// Delete key or its menu delete; pull, F5 or the header button refresh.
Item {
    id: screen
    objectName: "notificationsScreen"
    property alias model: inbox

    NotificationsModel { id: inbox }

    // F5 and the header button refresh, as the pull does.
    Shortcut {
        sequence: "F5"
        enabled: screen.StackView.status === StackView.Active
        onActivated: inbox.refresh()
    }

    // A fresh list once the screen has been drawn.
    Connections {
        id: firstFrame
        target: screen.Window.window
        function onFrameSwapped() {
            firstFrame.enabled = false
            inbox.refresh()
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
            Icon { anchors.centerIn: parent; name: "bell"; size: AppTheme.iconSize.ml; color: AppTheme.palette.blue }
        }
        Text {
            Layout.fillWidth: true
            text: "Уведомления"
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
            onClicked: inbox.refresh()
        }
        Button {
            id: markAll
            objectName: "markAllButton"
            visible: inbox.hasUnread
            onClicked: inbox.markAllRead()
            text: "Прочитать все"
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            FocusRing { targetRadius: AppTheme.radius.xl }
            contentItem: Text {
                text: markAll.text
                color: AppTheme.palette.brandRed
                font.pixelSize: AppTheme.textSize.small
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitHeight: 28
                implicitWidth: 110
                radius: AppTheme.radius.xl
                color: AppTheme.alpha(AppTheme.palette.redWash, markAll.down ? 0.25 : 0.14)
                border.color: AppTheme.alpha(AppTheme.palette.redWash, 0.4)
            }
        }
    }

    Item {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.topMargin: AppTheme.space.m

        Column {
            objectName: "noticesEmpty"
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: AppTheme.space.l
            visible: inbox.showEmpty
            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "bell_off"; size: AppTheme.iconSize.hero; color: AppTheme.palette.textFaint }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Нет уведомлений"
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.textSize.heading
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Здесь появятся важные\nсообщения и новости"
                color: AppTheme.palette.textMuted
                font.pixelSize: AppTheme.textSize.body
            }
        }

        ListView {
            id: list
            objectName: "noticeList"
            anchors.fill: parent
            anchors.leftMargin: AppTheme.space.xxl
            anchors.rightMargin: AppTheme.space.xxl
            clip: true
            spacing: AppTheme.space.ml
            visible: count > 0
            model: inbox.notices
            boundsBehavior: Flickable.DragOverBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: "Прокрутка" }
            Keys.onPressed: (event) => ScrollKeys.handle(list, event)
            FocusFollower { flickable: list }
            delegate: NoticeCard {
                width: list.width
                onOpened: (id) => inbox.open(id)
                onDeleted: (id) => inbox.remove(id)
            }
        }
        PullToRefresh { flickable: list; onRefresh: inbox.refresh() }
    }
}
