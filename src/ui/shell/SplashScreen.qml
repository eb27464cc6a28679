import QtQuick
import Lirano.Components

// "/splash": shown until the session check decides where to go.
Item {
    objectName: "splashScreen"

    GradientBackground { anchors.fill: parent }

    Column {
        anchors.centerIn: parent
        spacing: AppTheme.space.xxl
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/assets/Lirano_icon.png"
            width: 80
            height: 80
            sourceSize: Qt.size(80, 80)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "ЛираноVPN"
            color: AppTheme.palette.brandRed
            font.pixelSize: AppTheme.textSize.title
            font.weight: Font.ExtraBold
        }
    }
}
