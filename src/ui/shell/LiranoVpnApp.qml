import QtQuick
import QtQuick.Controls.Basic
import Lirano.Components
import Lirano.Session

// The application root: one window showing the route the router holds.
ApplicationWindow {
    id: window
    objectName: "liranoVpnApp"
    width: 420
    height: 760
    minimumWidth: 360
    minimumHeight: 560
    visible: true
    title: "ЛираноVPN"
    color: AppTheme.darkTheme.scaffoldBackground
    font.family: AppTheme.fontFamily
    locale: Qt.locale("ru_RU")

    // Set by the program when a tray icon exists: closing then only hides the window.
    property bool hideOnClose: false
    // Screens that must finish first (the one-hour activation overlay) hold the window open.
    property int closeBlockers: 0
    onClosing: (close) => {
        if (closeBlockers > 0) {
            close.accepted = false
            return
        }
        if (hideOnClose) {
            close.accepted = false
            window.hide()
        }
    }

    readonly property alias page: pageLoader.item

    // Each route's screen is made from its file when the route is shown: the screens of routes
    // not taken (sign-in and set-up once signed in) are never read.
    Loader {
        id: pageLoader
        objectName: "pageLoader"
        anchors.fill: parent
        focus: true
        source: {
            switch (Router.location) {
            case "/login": return "qrc:/qt/qml/Lirano/Auth/LoginScreen.qml"
            case "/register": return "qrc:/qt/qml/Lirano/Auth/RegisterScreen.qml"
            case "/register-success": return "qrc:/qt/qml/Lirano/Auth/RegisterSuccessScreen.qml"
            case "/onboarding": return "qrc:/qt/qml/Lirano/Auth/OnboardingScreen.qml"
            case "/setup": return "qrc:/qt/qml/Lirano/Setup/DeviceSetupScreen.qml"
            case "/home": return "MainScreen.qml"
            default: return "SplashScreen.qml"
            }
        }
        onLoaded: {
            window.connectPage(item)
            Router.pageShown(window.width, window.height)
        }
    }

    // What each route's screen asks of the others.
    function connectPage(page) {
        switch (Router.location) {
        case "/login":
            page.registerRequested.connect(() => Router.go("/register"))
            break
        case "/register":
            page.loginRequested.connect(() => Router.go("/login"))
            break
        case "/register-success":
            // Read once, when the route is built.
            page.referralActivated = Session.state.referralActivated
            page.trialActivated = Session.state.trialActivated
            page.message = Session.state.successMessage
            page.loginRequested.connect(() => Session.signInAfterRegistration())
            break
        case "/onboarding":
            page.completed.connect(() => Router.go("/setup"))
            break
        }
    }
}
