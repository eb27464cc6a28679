import QtQuick
import Lirano.Components

// Placeholder until the screen is built.
Item {
    GradientBackground { anchors.fill: parent }
    Text {
        anchors.centerIn: parent
        text: "SettingsScreen"
        color: AppTheme.darkTheme.colorScheme.textOnSurface
    }
}
