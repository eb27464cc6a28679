import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components
import Lirano.Session
import Lirano.Home
import Lirano.Profile

// "/home": the four main tabs. The VPN tab is made with the screen; the others on their first
// showing. Once made, each is kept alive with its state and scroll position. Their data loads
// from the same moments either way (the subscription on showing its tab, the settings from their
// controller, the profile from its model, made here with the screen).
Item {
    id: screen
    objectName: "mainScreen"

    property alias tabs: tabs
    // Whether the VPN is connected (the VPN tab's icon).
    readonly property bool vpnConnected: hooks.vpnConnected

    MainTabs {
        id: tabs
        provider: MainTab
        onSubscriptionLoadRequested: hooks.loadSubscription()
    }
    MainScreenHooks { id: hooks }
    ProfileModel { id: profileModel }

    // Hooks and start-up data after the first frame has been drawn.
    Connections {
        id: firstFrame
        target: screen.Window.window
        function onFrameSwapped() {
            firstFrame.enabled = false
            hooks.firstFrame()
        }
    }
    // Back in the foreground.
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive)
                hooks.resumed()
        }
    }

    StackLayout {
        id: stack
        objectName: "tabStack"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bar.top
        currentIndex: tabs.shown
        // Under an open page nothing takes the keyboard focus (Tab stays on the page).
        enabled: pages.depth === 0

        HomeScreen { objectName: "homeTab" }
        // Made when first shown, then kept. Named by their files, so not even their types
        // are read before.
        Loader {
            // Turned on once and left on (a binding that kept it on would loop through onLoaded).
            readonly property bool shown: tabs.shown === 1
            onShownChanged: if (shown) active = true
            Component.onCompleted: if (shown) active = true
            active: false
            source: "qrc:/qt/qml/Lirano/Subscription/SubscriptionScreen.qml"
            onLoaded: item.objectName = "subscriptionTab"
        }
        Loader {
            // Turned on once and left on (a binding that kept it on would loop through onLoaded).
            readonly property bool shown: tabs.shown === 2
            onShownChanged: if (shown) active = true
            Component.onCompleted: if (shown) active = true
            active: false
            source: "qrc:/qt/qml/Lirano/Settings/SettingsScreen.qml"
            onLoaded: item.objectName = "settingsTab"
        }
        Loader {
            readonly property bool shown: tabs.shown === 3
            onShownChanged: if (shown) make()
            Component.onCompleted: if (shown) make()
            function make() {
                if (!item)
                    setSource("qrc:/qt/qml/Lirano/Profile/ProfileScreen.qml",
                              { objectName: "profileTab", model: profileModel })
            }
        }
    }

    Rectangle {
        id: bar
        objectName: "tabBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 68
        color: AppTheme.darkTheme.scaffoldBackground
        enabled: pages.depth === 0
        Rectangle {
            anchors.top: parent.top
            width: parent.width
            height: 1
            color: AppTheme.white(0.06)
        }
        RowLayout {
            anchors.fill: parent
            spacing: 0
            Repeater {
                // A fixed model: the VPN icon is chosen in the delegate, so a connection change
                // does not rebuild the bar.
                model: [
                    { label: "VPN", icon: "shield_outline" },
                    { label: "Подписка", icon: "card" },
                    { label: "Настройки", icon: "sliders" },
                    { label: "Профиль", icon: "person_outline" }
                ]
                delegate: AbstractButton {
                    id: tabButton
                    required property var modelData
                    required property int index
                    objectName: "tabButton" + index
                    // Equal shares whatever the label's width.
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.fillHeight: true
                    readonly property bool current: tabs.shown === index
                    readonly property color tone: current ? AppTheme.palette.blue : AppTheme.palette.textFaint
                    onClicked: tabs.tap(index)
                    text: modelData.label
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData.label
                    Accessible.description: "Ctrl+" + (index + 1)
                    Accessible.selectable: true
                    Accessible.selected: current
                    Keys.onReturnPressed: tabs.tap(index)
                    Keys.onEnterPressed: tabs.tap(index)
                    FocusRing { targetRadius: AppTheme.radius.l }
                    background: null
                    contentItem: Column {
                        spacing: AppTheme.space.xs
                        topPadding: AppTheme.space.ml
                        Icon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: tabButton.index === 0 && screen.vpnConnected
                                  ? "shield" : tabButton.modelData.icon
                            color: tabButton.tone
                            size: AppTheme.iconSize.l
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tabButton.modelData.label
                            color: tabButton.tone
                            font.pixelSize: AppTheme.textSize.small
                            font.weight: tabButton.current ? Font.Bold : Font.Medium
                        }
                    }
                }
            }
        }
    }

    // While a page is open nothing beneath it takes a click or a wheel turn: a page still
    // sliding in leaves the tabs uncovered.
    MouseArea {
        objectName: "pageInputShield"
        anchors.fill: parent
        visible: pages.depth > 0
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    // Pages opened over the tabs and their bar (PageStack.push); Esc or a page's back closes.
    // Ctrl+1…4 switch the tabs while no page is open over them.
    Repeater {
        model: 4
        Item {
            required property int index
            Shortcut {
                sequence: "Ctrl+" + (index + 1)
                enabled: pages.depth === 0
                onActivated: tabs.tap(index)
            }
        }
    }

    StackView {
        id: pages
        objectName: "pageStack"
        anchors.fill: parent
        visible: depth > 0
        focus: depth > 0
        property var urls: []
        Keys.onEscapePressed: PageStack.pop()
        onDepthChanged: PageStack.depth = depth
    }
    Connections {
        target: PageStack
        function onPushRequested(page, properties) {
            pages.urls.push(page)
            pages.push(page, properties)
            // The keys go to the new page (Tab starts there, Esc closes it).
            if (pages.currentItem)
                pages.currentItem.forceActiveFocus()
        }
        function onPopRequested() {
            if (pages.depth === 0)
                return
            const url = pages.urls.pop()
            if (pages.depth === 1)
                pages.clear()
            else
                pages.pop()
            PageStack.closed(url)
        }
    }
}
