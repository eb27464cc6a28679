pragma Singleton
import QtQuick

// The app's one theme. Screens read colours, radii and spacing from here only, so a value is
// changed in one place.
QtObject {
    id: theme

    // The family the text styles use: Manrope when the bundled face loaded, else the default.
    readonly property string fontFamily: Qt.application.font.family

    readonly property QtObject darkTheme: QtObject {
        readonly property bool dark: true
        readonly property color primaryColor: "#1A5BC4"
        readonly property color scaffoldBackground: "#0C1424"
        readonly property int animationMs: 200

        readonly property QtObject colorScheme: QtObject {
            readonly property color primary: "#1A5BC4"
            readonly property color secondary: "#4A9FFF"
            readonly property color error: "#FF1744"
            readonly property color surface: "#111B2E"
            readonly property color background: "#121212"
            readonly property color textOnPrimary: "black"
            readonly property color textOnSecondary: "black"
            readonly property color textOnError: "black"
            readonly property color textOnSurface: "white"
            readonly property color textOnBackground: "white"
        }

        // The standard dark text styles (sizes in logical pixels) set in the app's face.
        readonly property QtObject textTheme: QtObject {
            readonly property string family: theme.fontFamily
            readonly property color color: "white"
            readonly property int displayLarge: 57
            readonly property int displayMedium: 45
            readonly property int displaySmall: 36
            readonly property int headlineLarge: 32
            readonly property int headlineMedium: 28
            readonly property int headlineSmall: 24
            readonly property int titleLarge: 22
            readonly property int titleMedium: 16
            readonly property int titleSmall: 14
            readonly property int bodyLarge: 16
            readonly property int bodyMedium: 14
            readonly property int bodySmall: 12
            readonly property int labelLarge: 14
        }

        readonly property QtObject elevatedButton: QtObject {
            readonly property color background: "#1A5BC4"
            readonly property color foreground: "white"
            readonly property int paddingHorizontal: 32
            readonly property int paddingVertical: 16
            readonly property int radius: 14
            readonly property int fontSize: 16
            readonly property int fontWeight: Font.Bold
        }

        readonly property QtObject inputDecoration: QtObject {
            readonly property color fill: Qt.rgba(1, 1, 1, 0.06)
            readonly property int paddingHorizontal: 18
            readonly property int paddingVertical: 16
            readonly property int radius: 14
            readonly property color border: Qt.rgba(1, 1, 1, 0.10)
            readonly property int borderWidth: 1
            readonly property color focusedBorder: "#D32F2F"
            readonly property int focusedBorderWidth: 2
            readonly property color errorBorder: "#FF1744"
            readonly property int errorBorderWidth: 1
        }

        readonly property QtObject card: QtObject {
            readonly property color color: "#111B2E"
            readonly property int elevation: 0
            readonly property int radius: 16
        }

        readonly property QtObject appBar: QtObject {
            readonly property color background: "transparent"
            readonly property int elevation: 0
            readonly property bool centerTitle: true
        }
    }

    // An image's stand-in while it loads (ShimmerPlaceholder).
    readonly property QtObject shimmer: QtObject {
        readonly property int width: 200
        readonly property int height: 150
        readonly property int radius: 8
        readonly property int iconSize: 36
        readonly property int periodMs: 1200
        readonly property color dim: Qt.rgba(1, 1, 1, 0.03)
        readonly property color bright: Qt.rgba(1, 1, 1, 0.08)
        readonly property color icon: Qt.rgba(1, 1, 1, 0.2)
    }

    // The subscription tab.
    readonly property QtObject subscription: QtObject {
        readonly property int maxWidth: 560
        readonly property int pullDistance: 80 // pulled this far past the top: refresh
    }

    // Colours named by the screens beyond the theme table.
    readonly property QtObject palette: QtObject {
        readonly property color brandRed: "#E53935"
        readonly property color linkRed: "#D32F2F"
        readonly property color blue: "#4A9FFF"
        readonly property color green: "#00E676"
        readonly property color orange: "#FF9800"
        readonly property color errorRed: "#FF5252"
        readonly property color text: "white"
        readonly property color textMuted: Qt.rgba(1, 1, 1, 0.5)
        readonly property color textFaint: Qt.rgba(1, 1, 1, 0.3)
        readonly property var backgroundGradient: ["#0C1424", "#1A0F18", "#0E1628"]
        readonly property color amber: "#FFAB40"
        readonly property color pink: "#FF4081"
        readonly property color gold: "#FFD54F"
        readonly property color cream: "#FFF8E7"
        readonly property color overlayScrim: Qt.rgba(0, 0, 0, 0.85)
    }

    // A plan card's accent by the name the screen's model gives ("blue", "amber", "pink").
    function accent(name) {
        return name === "amber" ? palette.amber : name === "pink" ? palette.pink : palette.blue
    }
}
