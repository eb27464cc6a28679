import QtQuick
import Lirano.Components

// A tab whose screen comes later: its title on the app's background.
Item {
    property string title
    GradientBackground { anchors.fill: parent }
    Text {
        anchors.centerIn: parent
        text: parent.title
        color: "white"
        font.pixelSize: 24
        font.weight: Font.ExtraBold
    }
}
