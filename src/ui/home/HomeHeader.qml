import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components

// The logo and title on the left; support and notifications with unread badges on the right.
RowLayout {
    id: header
    property string supportIcon: "headset"
    property int supportCount: 0
    property int notificationsCount: 0
    signal supportClicked()
    signal notificationsClicked()

    spacing: AppTheme.space.l

    Image {
        objectName: "homeLogo"
        Layout.preferredWidth: AppTheme.home.logoSize
        Layout.preferredHeight: AppTheme.home.logoSize
        source: "qrc:/assets/Lirano_icon.png"
        sourceSize.width: AppTheme.home.logoSize
        sourceSize.height: AppTheme.home.logoSize
        smooth: true
    }
    Text {
        Layout.fillWidth: true
        text: "ЛираноVPN"
        color: AppTheme.palette.text
        font.pixelSize: AppTheme.textSize.dialogTitle
        font.weight: Font.ExtraBold
    }

    component RoundButton: AbstractButton {
        id: button
        property string iconName
        property int count: 0
        implicitWidth: AppTheme.home.headerButtonSize
        implicitHeight: AppTheme.home.headerButtonSize
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.name: text
        Accessible.description: count > 0 ? "Непрочитанных: " + count : ""
        ToolTip.visible: hovered
        ToolTip.text: text
        ToolTip.delay: 600
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        background: Rectangle {
            radius: width / 2
            color: AppTheme.home.headerButton
            border.width: button.activeFocus ? 2 : 0
            border.color: AppTheme.palette.blue
            opacity: button.down ? 0.7 : 1
        }
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: button.iconName
                color: AppTheme.palette.text
                size: AppTheme.iconSize.ml
            }
        }
        Rectangle {
            objectName: button.objectName + "Badge"
            visible: button.count > 0
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.rightMargin: -AppTheme.space.xs
            anchors.topMargin: -AppTheme.space.xs
            height: 18
            width: Math.max(18, badgeText.implicitWidth + 8)
            radius: height / 2
            color: AppTheme.home.badge
            Text {
                id: badgeText
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: button.count
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.textSize.caption
                font.weight: Font.Bold
            }
        }
    }

    RoundButton {
        objectName: "supportButton"
        text: "Поддержка"
        iconName: header.supportIcon
        count: header.supportCount
        onClicked: header.supportClicked()
    }
    RoundButton {
        objectName: "notificationsButton"
        text: "Уведомления"
        iconName: "bell"
        count: header.notificationsCount
        onClicked: header.notificationsClicked()
    }
}
