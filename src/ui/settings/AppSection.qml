import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components
import Lirano.Session
import Lirano.Settings

// The settings' "Приложение" section: start with the system, start in the tray, connect on
// start, and the way to the diagnostics page.
ColumnLayout {
    id: section
    objectName: "appSection"
    spacing: AppTheme.space.m

    property alias model: prefs
    readonly property var st: prefs.state
    // Where failures are shown; the settings screen passes its snack bar.
    property var snackBar: null

    AppSectionModel {
        id: prefs
        onChanged: {
            if (prefs.state.message !== "") {
                if (section.snackBar)
                    section.snackBar.show(prefs.state.message, AppTheme.palette.errorRed)
                prefs.clearMessage()
            }
        }
    }

    component ToggleRow: Item {
        id: row
        property string title
        property string subtitle
        property bool checked
        property bool busy: false
        signal toggled(bool on)
        Layout.fillWidth: true
        implicitHeight: Math.max(texts.implicitHeight, 24) + 2 * AppTheme.settingsList.rowPadding
        activeFocusOnTab: enabled
        opacity: enabled ? 1 : 0.45

        function flip() { if (row.enabled && !row.busy) row.toggled(!row.checked) }
        Keys.onSpacePressed: flip()
        Keys.onReturnPressed: flip()
        Keys.onEnterPressed: flip()
        Accessible.role: Accessible.CheckBox
        Accessible.name: title
        Accessible.description: subtitle
        Accessible.checkable: true
        Accessible.checked: checked
        Accessible.onToggleAction: flip()
        Accessible.onPressAction: flip()

        MouseArea { anchors.fill: parent; onClicked: row.flip() }
        FocusRing { targetRadius: AppTheme.darkTheme.card.radius }
        Rectangle {
            anchors.fill: parent
            radius: AppTheme.darkTheme.card.radius
            color: "transparent"
            border.color: AppTheme.palette.blue
            border.width: row.activeFocus ? 1 : 0
        }
        ColumnLayout {
            id: texts
            anchors.left: parent.left
            anchors.right: knob.left
            anchors.leftMargin: AppTheme.settingsList.rowPadding
            anchors.rightMargin: AppTheme.space.l
            anchors.verticalCenter: parent.verticalCenter
            spacing: AppTheme.space.textGap
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: row.title
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.settingsList.rowTitleSize
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: row.subtitle !== ""
                text: row.subtitle
                color: AppTheme.palette.textMuted
                font.pixelSize: AppTheme.settingsList.rowSubtitleSize
                wrapMode: Text.Wrap
            }
        }
        Rectangle {
            id: knob
            objectName: row.objectName + "Switch"
            anchors.right: parent.right
            anchors.rightMargin: AppTheme.settingsList.rowPadding
            anchors.verticalCenter: parent.verticalCenter
            width: AppTheme.toggle.width
            height: AppTheme.toggle.height
            radius: height / 2
            color: row.checked ? AppTheme.toggle.trackOn : AppTheme.toggle.trackOff
            Behavior on color { ColorAnimation { duration: AppTheme.darkTheme.animationMs } }
            Rectangle {
                width: parent.height - 6
                height: width
                radius: width / 2
                y: 3
                x: row.checked ? parent.width - width - 3 : 3
                color: AppTheme.toggle.knob
                Behavior on x { NumberAnimation { duration: AppTheme.darkTheme.animationMs } }
            }
            ProgressRing {
                anchors.centerIn: parent
                visible: row.busy
                width: AppTheme.iconSize.xs
                height: AppTheme.iconSize.xs
            }
        }
    }

    Text {
        Layout.leftMargin: AppTheme.space.xs
        text: "Приложение"
        color: AppTheme.palette.textMuted
        font.pixelSize: AppTheme.settingsList.sectionTitleSize
        font.weight: Font.Bold
        font.capitalization: Font.AllUppercase
    }

    AppCard {
        Layout.fillWidth: true
        implicitHeight: toggles.implicitHeight
        ColumnLayout {
            id: toggles
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0

            ToggleRow {
                objectName: "launchAtLogin"
                title: "Запускать вместе с системой"
                subtitle: "ЛираноVPN откроется при входе в систему"
                checked: section.st.launchAtLogin
                busy: section.st.autostartBusy
                enabled: section.st.autostartSupported
                onToggled: function (on) { prefs.setLaunchAtLogin(on) }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.settingsList.divider }
            ToggleRow {
                objectName: "startMinimized"
                title: "Запускать свёрнутым в трей"
                subtitle: "При запуске вместе с системой окно не открывается, значок остаётся в трее"
                checked: section.st.startMinimized
                onToggled: function (on) { prefs.setStartMinimized(on) }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.settingsList.divider }
            ToggleRow {
                objectName: "connectOnStart"
                title: "Подключаться при запуске"
                subtitle: "VPN включится сам, если устройство привязано"
                checked: section.st.connectOnStart
                onToggled: function (on) { prefs.setConnectOnStart(on) }
            }
        }
    }

    AppCard {
        id: diagnosticsCard
        objectName: "diagnosticsCard"
        Layout.fillWidth: true
        Layout.topMargin: AppTheme.space.xs
        implicitHeight: navRow.implicitHeight + 2 * AppTheme.settingsList.rowPadding
        activeFocusOnTab: true
        border.color: AppTheme.palette.blue
        border.width: activeFocus ? 1 : 0

        function open() {
            PageStack.push(Qt.resolvedUrl("DiagnosticsScreen.qml"), {})
        }
        Keys.onReturnPressed: open()
        Keys.onEnterPressed: open()
        Keys.onSpacePressed: open()
        Accessible.role: Accessible.Button
        Accessible.name: "Диагностика"
        Accessible.description: "Журналы и отчёт для поддержки"
        Accessible.onPressAction: open()
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: diagnosticsCard.open()
        }
        FocusRing { targetRadius: AppTheme.darkTheme.card.radius }
        RowLayout {
            id: navRow
            anchors.fill: parent
            anchors.margins: AppTheme.settingsList.rowPadding
            spacing: AppTheme.space.l
            Icon {
                name: "sliders"
                color: AppTheme.palette.blue
                size: AppTheme.iconSize.ml
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: AppTheme.space.textGap
                Text {
                    text: "Диагностика"
                    color: AppTheme.palette.text
                    font.pixelSize: AppTheme.settingsList.rowTitleSize
                    font.weight: Font.DemiBold
                }
                Text {
                    Layout.fillWidth: true
                    text: "Журналы и отчёт для поддержки"
                    color: AppTheme.palette.textMuted
                    font.pixelSize: AppTheme.settingsList.rowSubtitleSize
                    wrapMode: Text.Wrap
                }
            }
            Text {
                text: "›"
                color: AppTheme.palette.textMuted
                font.pixelSize: AppTheme.textSize.headline
            }
        }
    }
}
