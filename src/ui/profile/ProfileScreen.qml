import QtQuick
import Lirano.Components

// Placeholder until the screen is built.
Item {
    GradientBackground { anchors.fill: parent }
    Text {
        anchors.centerIn: parent
        text: "ProfileScreen"
        color: AppTheme.darkTheme.colorScheme.textOnSurface
    }
}
