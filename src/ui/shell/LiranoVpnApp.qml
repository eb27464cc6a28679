import QtQuick
import QtQuick.Controls.Basic
import Lirano.Components
import Lirano.Session
import Lirano.Auth
import Lirano.Setup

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

    Loader {
        id: pageLoader
        objectName: "pageLoader"
        anchors.fill: parent
        focus: true
        sourceComponent: {
            switch (Router.location) {
            case "/login": return loginPage
            case "/register": return registerPage
            case "/register-success": return registerSuccessPage
            case "/onboarding": return onboardingPage
            case "/setup": return setupPage
            case "/home": return homePage
            default: return splashPage
            }
        }
        onLoaded: Router.pageShown(window.width, window.height)
    }

    Component { id: splashPage; SplashScreen {} }
    Component {
        id: loginPage
        LoginScreen { onRegisterRequested: Router.go("/register") }
    }
    Component {
        id: registerPage
        RegisterScreen { onLoginRequested: Router.go("/login") }
    }
    Component {
        id: registerSuccessPage
        RegisterSuccessScreen {
            // Read once, when the route is built.
            Component.onCompleted: {
                referralActivated = Session.state.referralActivated
                trialActivated = Session.state.trialActivated
                message = Session.state.successMessage
            }
            onLoginRequested: Session.signInAfterRegistration()
        }
    }
    Component {
        id: onboardingPage
        OnboardingScreen { onCompleted: Router.go("/setup") }
    }
    Component { id: setupPage; DeviceSetupScreen {} }
    Component { id: homePage; MainScreen {} }
}
