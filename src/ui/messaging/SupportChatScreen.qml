import QtQuick
import Lirano.Components
import Lirano.Session

// Placeholder until the screen is built: its title and a way back.
Item {
    GradientBackground { anchors.fill: parent }
    TextAction {
        objectName: "backButton"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 16
        text: "Назад"
        onClicked: PageStack.pop()
    }
    Text {
        anchors.centerIn: parent
        text: "SupportChatScreen"
        color: AppTheme.darkTheme.colorScheme.textOnSurface
    }
}
