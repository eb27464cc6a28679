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
            readonly property int labelMedium: 12
            readonly property int labelSmall: 11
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

    // The text sizes the screens use: the standard styles above and the steps between them.
    readonly property QtObject textSize: QtObject {
        readonly property int caption: theme.darkTheme.textTheme.labelSmall // 11: badges, chips
        readonly property int small: theme.darkTheme.textTheme.bodySmall // 12
        readonly property int note: 13 // secondary lines under a title
        readonly property int body: theme.darkTheme.textTheme.bodyMedium // 14
        readonly property int label: 15 // row titles, buttons, subtitles
        readonly property int large: theme.darkTheme.textTheme.bodyLarge // 16
        readonly property int cardTitle: 17
        readonly property int heading: 18 // page and section headings
        readonly property int dialogTitle: 20
        readonly property int title: theme.darkTheme.textTheme.titleLarge // 22
        readonly property int headline: theme.darkTheme.textTheme.headlineSmall // 24
        readonly property int hero: 26 // a screen's greeting
        readonly property int display: theme.darkTheme.textTheme.headlineMedium // 28
        readonly property int displayLarge: theme.darkTheme.textTheme.headlineLarge // 32
    }

    // Gaps between items, margins and paddings: one ladder in steps of 2 up to 16, then of 4.
    readonly property QtObject space: QtObject {
        readonly property int xxs: 2
        readonly property int textGap: 3 // a title over the line under it
        readonly property int xs: 4
        readonly property int s: 6
        readonly property int m: 8
        readonly property int ml: 10
        readonly property int l: 12
        readonly property int xl: 14
        readonly property int xxl: 16
        readonly property int x3l: 20
        readonly property int x4l: 24
        readonly property int x5l: 28
        readonly property int x6l: 32
    }

    // Corner radii. Cards, buttons and fields take theirs from darkTheme (card, elevatedButton,
    // inputDecoration); circles and pills take half their height.
    readonly property QtObject radius: QtObject {
        readonly property int xxs: 2
        readonly property int xs: 4
        readonly property int s: 6
        readonly property int m: 8
        readonly property int ml: 10
        readonly property int l: 12
        readonly property int xl: 14
        readonly property int xxl: 16
        readonly property int x3l: 18
        readonly property int x4l: 20 // dialogs
    }

    // Icon sizes (Icon.size, ProgressRing.size): a ladder for icons in rows and buttons, named
    // sizes for the larger ones.
    readonly property QtObject iconSize: QtObject {
        readonly property int tiny: 11 // beside caption text
        readonly property int xxs: 14
        readonly property int xs: 16
        readonly property int s: 18
        readonly property int m: 20
        readonly property int ml: 22
        readonly property int l: 24
        readonly property int xl: 26
        readonly property int status: 30 // the home status card's shield
        readonly property int xxl: 32
        readonly property int spinner: 36 // a busy dialog's ring
        readonly property int big: 40 // a lone icon: a button of its own, a broken picture
        readonly property int emblem: 42 // inside a screen's round emblem
        readonly property int spinnerLarge: 44
        readonly property int hero: 56 // empty states and success screens
        readonly property int huge: 64 // a broken picture in the full-screen viewer
    }

    // The keyboard focus ring (FocusRing) and how far the keys scroll a page (ScrollPage).
    readonly property QtObject focus: QtObject {
        readonly property color ring: "#8CC4FF"
        readonly property int width: 2
        readonly property int gap: 3 // between the control and its ring
        readonly property int scrollMargin: 16 // kept above and below a control scrolled to
        readonly property int arrowStep: 48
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
        // The app's red gradient (letter avatar), snack bar tones and thin dividers.
        readonly property var redGradient: ["#E53935", "#B71C1C"]
        readonly property color successSnack: "#2E7D32"
        readonly property color errorSnack: "#C62828"
        readonly property color divider: Qt.rgba(1, 1, 1, 0.08)
        readonly property color lightBlue: "#64B5F6"
        readonly property color teal: "#26C6DA"
        readonly property color warmWhite: "#F3E5D8"
        readonly property color switchOn: "#1A73E8"
        readonly property color black: "black"
        readonly property color focusRed: "#EF5350"
        readonly property color snack: "#323A4A"
        // Bases of the translucent fills and borders, taken through alpha(): close to the named
        // colours above but not the same, so they keep their own values.
        readonly property color blueWash: Qt.rgba(0.29, 0.62, 1.0, 1)
        readonly property color primaryWash: Qt.rgba(0.10, 0.36, 0.77, 1)
        readonly property color redWash: Qt.rgba(0.9, 0.22, 0.21, 1)
        readonly property color errorWash: Qt.rgba(1, 0.32, 0.32, 1)
        readonly property color alertWash: Qt.rgba(1.0, 0.09, 0.27, 1)
        readonly property color orangeWash: Qt.rgba(1, 0.6, 0, 1)
        readonly property color greenWash: Qt.rgba(0, 0.9, 0.46, 1)
    }

    // The home screen: latency dots, the button's label gradients, badges and cards.
    readonly property QtObject home: QtObject {
        readonly property color latencyUnmeasured: Qt.rgba(1, 1, 1, 0.35)
        readonly property color latencyFailed: "#FF5252"
        readonly property color latencyGood: "#00E676"
        readonly property color latencyFair: "#FFD740"
        readonly property color latencySlow: "#FF9800"
        readonly property var labelGradient: ["#FFFFFF", "#8CC4FF"]
        readonly property var labelGradientConnected: ["#00E676", "#69F0AE"]
        readonly property var labelGradientDimmed: [Qt.rgba(1, 1, 1, 0.35), Qt.rgba(1, 1, 1, 0.2)]
        readonly property int labelSize: 22
        readonly property color badge: "#FF1744"
        readonly property color statValue: "#4A9FFF"
        readonly property string monoFamily: "monospace"
        readonly property color cardBorder: Qt.rgba(1, 1, 1, 0.06)
        readonly property color rowFill: Qt.rgba(1, 1, 1, 0.05)
        readonly property color selectedFill: Qt.rgba(0.29, 0.62, 1.0, 0.14)
        readonly property color pulseTint: "#4A9FFF"
        readonly property color headerButton: Qt.rgba(1, 1, 1, 0.08)
        readonly property color sheetHandle: Qt.rgba(1, 1, 1, 0.25)
        readonly property color flagBorder: Qt.rgba(1, 1, 1, 0.35)
        readonly property int headerButtonSize: 40
        readonly property int logoSize: 44
        readonly property int sheetRadius: 24
        readonly property int pulseMs: 2000
        readonly property int orbitMs: 6000
        readonly property int orbitRadiusX: 105
        readonly property int orbitRadiusY: 45
        readonly property int satelliteWidth: 120
        readonly property int spinnerSize: 56
    }

    // The settings cards (toggle, navigation, info), section titles and chips.
    readonly property QtObject settingsCard: QtObject {
        readonly property color color: Qt.rgba(1, 1, 1, 0.04)
        readonly property color border: Qt.rgba(1, 1, 1, 0.07)
        readonly property int radius: 16
        readonly property int padding: 16
        readonly property int iconBox: 40
        readonly property int iconBoxRadius: 12
        readonly property int iconSize: 22
        readonly property real iconTint: 0.15
        readonly property int toggleTitleSize: 15
        readonly property int toggleSubtitleSize: 11
        readonly property int navTitleSize: 14
        readonly property int navSubtitleSize: 12
        readonly property color subtitle: Qt.rgba(1, 1, 1, 0.5)
        readonly property color infoBackground: Qt.rgba(0.29, 0.62, 1.0, 0.07)
        readonly property color infoBorder: Qt.rgba(0.29, 0.62, 1.0, 0.15)
        readonly property color infoText: Qt.rgba(1, 1, 1, 0.6)
        readonly property int infoTextSize: 11
        readonly property real infoLineHeight: 1.4
        readonly property int sectionTitleSize: 13
        readonly property real sectionLetterSpacing: 1.2
        readonly property int screenMargin: 20
        readonly property int spacing: 12
        readonly property color chip: Qt.rgba(1, 1, 1, 0.06)
        readonly property color chipBorder: Qt.rgba(1, 1, 1, 0.10)
        readonly property color selectedTint: Qt.rgba(0.15, 0.78, 0.85, 0.18)
        readonly property color selectedBorder: "#26C6DA"
        readonly property color modeTint: Qt.rgba(0.90, 0.22, 0.21, 0.22)
        readonly property color modeBorder: "#E53935"
        readonly property string monoFamily: "monospace"
    }

    // The support chat, the chat list and the notices.
    readonly property QtObject messaging: QtObject {
        readonly property color ownBubble: "#E53935"
        readonly property real ownBubbleOpacity: 0.85
        readonly property color otherBubble: "white"
        readonly property real otherBubbleOpacity: 0.08
        readonly property color otherText: Qt.rgba(1, 1, 1, 0.85)
        readonly property int bubbleRadius: 16
        readonly property int bubbleTailRadius: 4
        readonly property int bubbleFreeSide: 48
        readonly property int imageWidth: 200
        readonly property int imageRadius: 8
        readonly property color telegramBlue: "#229ED9"
        readonly property color sendButton: "#E53935"
        readonly property color headerIconBackground: Qt.rgba(1, 1, 1, 0.08)
        readonly property color shimmerBase: Qt.rgba(1, 1, 1, 0.06)
        readonly property color shimmerHighlight: Qt.rgba(1, 1, 1, 0.16)
        readonly property color unreadRed: "#E53935"
        readonly property color composerBar: Qt.rgba(0.05, 0.08, 0.14, 0.95)
        readonly property int messageFontSize: 14
        readonly property real messageLineHeight: 1.4
        // Accent colours of the notice kinds (by name, as the cards ask for them).
        readonly property var noticeAccent: ({
            "red": "#FF5252", "orange": "#FF9800", "deepOrange": "#FF5722",
            "green": "#00E676", "lightBlue": "#40C4FF", "blue": "#4A9FFF"
        })
    }

    // Switches in settings rows.
    readonly property QtObject toggle: QtObject {
        readonly property color trackOn: "#1A5BC4"
        readonly property color trackOff: Qt.rgba(1, 1, 1, 0.15)
        readonly property color knob: "white"
        readonly property int width: 44
        readonly property int height: 24
    }

    // Settings lists: section titles and rows.
    readonly property QtObject settingsList: QtObject {
        readonly property int sectionTitleSize: 13
        readonly property int rowTitleSize: 15
        readonly property int rowSubtitleSize: 12
        readonly property int rowPadding: 16
        readonly property color divider: Qt.rgba(1, 1, 1, 0.06)
    }

    // Log excerpts (the diagnostics page).
    readonly property QtObject logText: QtObject {
        readonly property string family: "monospace"
        readonly property int size: 11
        readonly property color color: Qt.rgba(1, 1, 1, 0.75)
        readonly property color background: Qt.rgba(0, 0, 0, 0.25)
    }

    // A theme colour seen through: `color` with opacity `a` (fills, borders, pressed states).
    function alpha(color, a) {
        return Qt.rgba(color.r, color.g, color.b, a)
    }
    // The text colour (white) with opacity `a`.
    function white(a) {
        return alpha(palette.text, a)
    }

    // A plan card's accent by the name the screen's model gives ("blue", "amber", "pink").
    function accent(name) {
        return name === "amber" ? palette.amber : name === "pink" ? palette.pink : palette.blue
    }
}
