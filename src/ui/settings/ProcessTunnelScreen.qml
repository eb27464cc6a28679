import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components
import Lirano.Session
import Lirano.Settings

// "VPN по процессам", opened over the tabs from the settings: which processes use the tunnel.
// Every change is saved at once; "Применить" only reminds and closes.
Item {
    id: screen
    objectName: "processTunnelScreen"

    // The opener's snack bar: the reminder outlives this page.
    property var snackHost: null
    property alias model: tunnel
    property alias body: body
    readonly property var st: tunnel.state
    readonly property QtObject style: AppTheme.settingsCard

    ProcessTunnelModel { id: tunnel }
    Component.onCompleted: tunnel.refreshRunning()
    Shortcut {
        sequence: "F5"
        enabled: screen.StackView.status === StackView.Active
        onActivated: tunnel.refreshRunning()
    }

    function addTyped() {
        if (tunnel.addManual(manual.text))
            manual.text = ""
    }

    GradientBackground { anchors.fill: parent }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: screen.style.screenMargin
        spacing: AppTheme.space.xxl

        // Header.
        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.space.m
            AbstractButton {
                objectName: "backButton"
                text: "Назад"
                Accessible.name: text
                Keys.onReturnPressed: clicked()
                FocusRing { targetRadius: AppTheme.radius.l }
                implicitWidth: 40
                implicitHeight: 40
                onClicked: PageStack.pop()
                contentItem: Icon { name: "chevron_left"; color: AppTheme.palette.text; size: AppTheme.iconSize.l }
                background: Rectangle {
                    radius: AppTheme.radius.l
                    color: parent.down ? AppTheme.white(0.12) : AppTheme.white(0.06)
                }
            }
            Text {
                Layout.fillWidth: true
                text: "VPN по процессам"
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.textSize.title
                font.weight: Font.ExtraBold
            }
        }

        // Mode.
        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.space.m
            Repeater {
                model: [ { label: "Выкл", mode: 0 }, { label: "Исключить", mode: 1 },
                         { label: "Только", mode: 2 } ]
                delegate: AbstractButton {
                    id: modeButton
                    required property var modelData
                    readonly property bool current: screen.st.mode === modelData.mode
                    objectName: "mode" + modelData.mode
                    text: modelData.label
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.label
                    Accessible.checkable: true
                    Accessible.checked: current
                    FocusRing { targetRadius: AppTheme.radius.l }
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    implicitHeight: 44
                    focusPolicy: Qt.StrongFocus
                    onClicked: tunnel.setMode(modelData.mode)
                    Keys.onReturnPressed: tunnel.setMode(modelData.mode)
                    background: Rectangle {
                        radius: AppTheme.radius.l
                        color: modeButton.current ? screen.style.modeTint : screen.style.chip
                        border.color: modeButton.current ? screen.style.modeBorder
                                                         : screen.style.chipBorder
                        border.width: modeButton.current || modeButton.visualFocus ? 1.5 : 1
                    }
                    contentItem: Text {
                        text: modeButton.modelData.label
                        color: modeButton.current ? AppTheme.palette.text
                                                  : AppTheme.palette.textMuted
                        font.pixelSize: AppTheme.textSize.body
                        font.weight: modeButton.current ? Font.Bold : Font.Medium
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }

        // Disabled: nothing to edit.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !screen.st.editing
            Text {
                objectName: "disabledText"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: screen.st.disabledText
                color: AppTheme.palette.textMuted
                font.pixelSize: AppTheme.textSize.label
            }
        }

        ScrollPage {
            id: body
            objectName: "processBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: screen.st.editing
            contentHeight: editor.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: "Прокрутка" }

            ColumnLayout {
                id: editor
                width: body.width
                spacing: AppTheme.space.l

                // Manual input.
                RowLayout {
                    Layout.fillWidth: true
                    spacing: AppTheme.space.ml
                    TextField {
                        id: manual
                        objectName: "manualField"
                        Accessible.name: "Имя программы, например chrome.exe"
                        Layout.fillWidth: true
                        implicitHeight: 48
                        leftPadding: AppTheme.space.xxl
                        placeholderText: "chrome.exe, telegram.exe..."
                        placeholderTextColor: AppTheme.palette.textFaint
                        color: AppTheme.palette.text
                        font.pixelSize: AppTheme.textSize.body
                        selectionColor: AppTheme.darkTheme.primaryColor
                        onAccepted: screen.addTyped()
                        background: Rectangle {
                            radius: AppTheme.radius.l
                            color: AppTheme.darkTheme.inputDecoration.fill
                            border.color: manual.activeFocus ? screen.style.modeBorder
                                                             : AppTheme.darkTheme.inputDecoration.border
                        }
                    }
                    AbstractButton {
                        objectName: "manualAdd"
                        text: "Добавить"
                        Accessible.name: text
                        FocusRing { targetRadius: AppTheme.radius.l }
                        implicitWidth: 48
                        implicitHeight: 48
                        focusPolicy: Qt.StrongFocus
                        onClicked: screen.addTyped()
                        Keys.onReturnPressed: screen.addTyped()
                        background: Rectangle {
                            radius: AppTheme.radius.l
                            color: AppTheme.palette.brandRed
                            opacity: parent.down ? 0.8 : 1
                        }
                        contentItem: Icon { name: "plus"; color: AppTheme.palette.text; size: AppTheme.iconSize.l }
                    }
                }

                // Tip.
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: tip.implicitHeight + 24
                    radius: AppTheme.radius.l
                    color: screen.style.infoBackground
                    border.color: screen.style.infoBorder
                    RowLayout {
                        id: tip
                        anchors.fill: parent
                        anchors.margins: AppTheme.space.l
                        spacing: AppTheme.space.ml
                        Icon {
                            Layout.alignment: Qt.AlignTop
                            name: "lightbulb"
                            color: AppTheme.palette.orange
                            size: AppTheme.iconSize.s
                        }
                        Text {
                            Layout.fillWidth: true
                            text: "Можно добавить любое приложение вручную. Чтобы узнать имя процесса: ПКМ по ярлыку приложения → Свойства → поле «Объект» (имя .exe файла)."
                            color: screen.style.infoText
                            font.pixelSize: screen.style.infoTextSize
                            lineHeight: screen.style.infoLineHeight
                            wrapMode: Text.Wrap
                        }
                    }
                }

                // Search over the ready-made applications (and the running ones).
                TextField {
                    id: search
                    objectName: "searchField"
                    Accessible.name: "Поиск среди готовых приложений"
                    Layout.fillWidth: true
                    implicitHeight: 48
                    // Room for the search icon (and the clear button on the right).
                    leftPadding: AppTheme.space.xl + AppTheme.iconSize.m + AppTheme.space.ml
                    rightPadding: leftPadding
                    placeholderText: "Поиск среди готовых приложений..."
                    placeholderTextColor: AppTheme.palette.textFaint
                    color: AppTheme.palette.text
                    font.pixelSize: AppTheme.textSize.body
                    selectionColor: AppTheme.darkTheme.primaryColor
                    onTextChanged: tunnel.setSearch(text)
                    background: Rectangle {
                        radius: AppTheme.radius.l
                        color: AppTheme.darkTheme.inputDecoration.fill
                        border.color: search.activeFocus ? AppTheme.palette.blue
                                                         : AppTheme.darkTheme.inputDecoration.border
                    }
                    Icon {
                        x: AppTheme.space.xl
                        anchors.verticalCenter: parent.verticalCenter
                        name: "search"
                        color: AppTheme.palette.textMuted
                        size: AppTheme.iconSize.m
                    }
                    AbstractButton {
                        objectName: "searchClear"
                        text: "Очистить поиск"
                        Accessible.name: text
                        Keys.onReturnPressed: clicked()
                        FocusRing { targetRadius: width / 2 }
                        visible: screen.st.searching
                        anchors.right: parent.right
                        anchors.rightMargin: AppTheme.space.s
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 34
                        implicitHeight: 34
                        onClicked: search.text = ""
                        contentItem: Icon { name: "close"; color: AppTheme.palette.textMuted; size: AppTheme.iconSize.s }
                        background: null
                    }
                }

                Flow {
                    objectName: "predefinedChips"
                    Layout.fillWidth: true
                    visible: screen.st.searching
                    spacing: AppTheme.space.m
                    Repeater {
                        model: screen.st.predefined
                        delegate: AppChip {
                            required property var modelData
                            objectName: "app_" + modelData.key
                            text: modelData.label
                            selected: modelData.selected
                            onClicked: tunnel.choose(modelData.key)
                        }
                    }
                }

                // Running now.
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: AppTheme.space.xs
                    visible: screen.st.runningAvailable
                    spacing: AppTheme.space.m
                    SectionTitle {
                        Layout.fillWidth: true
                        text: "Запущенные приложения"
                    }
                    ProgressRing {
                        visible: screen.st.runningLoading
                        color: AppTheme.palette.textMuted
                        size: AppTheme.iconSize.s
                    }
                    AbstractButton {
                        objectName: "runningRefresh"
                        text: "Обновить список запущенных (F5)"
                        Accessible.name: text
                        Keys.onReturnPressed: clicked()
                        FocusRing { targetRadius: width / 2 }
                        implicitWidth: 34
                        implicitHeight: 34
                        enabled: !screen.st.runningLoading
                        onClicked: tunnel.refreshRunning()
                        contentItem: Icon {
                            name: "refresh"
                            color: parent.enabled ? AppTheme.palette.lightBlue
                                                  : AppTheme.palette.textFaint
                            size: AppTheme.iconSize.m
                        }
                        background: null
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    visible: screen.st.runningAvailable && screen.st.runningEmptyText.length > 0
                    text: screen.st.runningEmptyText
                    color: AppTheme.palette.textFaint
                    font.pixelSize: AppTheme.textSize.small
                }
                Flow {
                    objectName: "runningChips"
                    Layout.fillWidth: true
                    visible: screen.st.runningAvailable
                    spacing: AppTheme.space.m
                    Repeater {
                        model: screen.st.running
                        delegate: AppChip {
                            required property var modelData
                            objectName: "running_" + modelData.name
                            text: modelData.name
                            selected: modelData.selected
                            onClicked: tunnel.choose(modelData.name)
                        }
                    }
                }

                Text {
                    objectName: "caption"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    Layout.topMargin: AppTheme.space.m
                    text: screen.st.caption
                    color: AppTheme.palette.warmWhite
                    font.pixelSize: AppTheme.textSize.note
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                DomainList {
                    objectName: "appList"
                    Layout.fillWidth: true
                    Layout.preferredHeight: implicitHeight
                    flickable: body
                    spacing: editor.spacing
                    rowHeight: 46
                    monospace: false
                    model: screen.st.apps
                    iconName: "terminal"
                    iconColor: AppTheme.palette.teal
                    onRemoveRequested: function (app) { tunnel.remove(app) }
                }
                Text {
                    objectName: "emptyText"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    Layout.topMargin: AppTheme.space.l
                    visible: screen.st.emptyText.length > 0
                    text: screen.st.emptyText
                    color: AppTheme.palette.textMuted
                    font.pixelSize: AppTheme.textSize.body
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }

        PrimaryButton {
            objectName: "applyButton"
            Layout.fillWidth: true
            text: "Применить"
            iconName: "check"
            fillColor: AppTheme.palette.brandRed
            onClicked: {
                if (screen.snackHost) {
                    screen.snackHost.durationMs = 3000
                    screen.snackHost.show(tunnel.appliedMessage())
                }
                PageStack.pop()
            }
        }
    }
}
