import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The theme's filled text field: a leading icon, a label that moves up once there is text or
// focus, and for passwords an eye button that shows or hides the text ("•").
FocusScope {
    id: root
    property alias text: input.text
    property string label
    property string iconName
    property bool password: false
    property bool hidden: password
    property bool error: false
    property bool dimLabel: false
    property alias inputMethodHints: input.inputMethodHints
    property alias field: input
    readonly property QtObject style: AppTheme.darkTheme.inputDecoration
    signal accepted()

    implicitHeight: 58
    // A scrolling page shows the whole frame, not only the text line, when the field is focused.
    readonly property bool showWholeOnFocus: true
    implicitWidth: 320
    opacity: enabled ? 1.0 : 0.5

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: root.style.radius
        color: root.style.fill
        border.color: root.error ? root.style.errorBorder
                    : input.activeFocus ? root.style.focusedBorder : root.style.border
        border.width: root.error ? root.style.errorBorderWidth
                    : input.activeFocus ? root.style.focusedBorderWidth : root.style.borderWidth
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: AppTheme.space.xl
        anchors.rightMargin: root.password ? AppTheme.space.xs : root.style.paddingHorizontal
        spacing: AppTheme.space.l

        Icon {
            visible: root.iconName.length > 0
            name: root.iconName
            color: input.activeFocus ? AppTheme.white(0.8) : AppTheme.white(0.45)
            size: AppTheme.iconSize.m
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property bool raised: input.activeFocus || input.text.length > 0

            Text {
                id: floating
                textFormat: Text.PlainText
                text: root.label
                color: root.dimLabel && !parent.raised ? AppTheme.white(0.3)
                     : input.activeFocus ? AppTheme.palette.focusRed : AppTheme.white(0.5)
                font.pixelSize: parent.raised ? AppTheme.textSize.small : AppTheme.textSize.label
                y: parent.raised ? 8 : (parent.height - height) / 2
                elide: Text.ElideRight
                FullTextTip {}
                width: parent.width
                Behavior on y { NumberAnimation { duration: 120 } }
            }

            TextField {
                id: input
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.bottomMargin: AppTheme.space.s
                focus: true
                leftPadding: 0
                rightPadding: 0
                topPadding: AppTheme.space.xs
                bottomPadding: AppTheme.space.xs
                color: AppTheme.palette.text
                font.pixelSize: AppTheme.textSize.label
                selectionColor: AppTheme.darkTheme.primaryColor
                // Never drawn (the label above is): a text field's accessible description is
                // its placeholder, and a password field has no name in Qt (so that its text is
                // never read out), so this is what a screen reader says for it.
                placeholderText: root.password ? root.label : ""
                placeholderTextColor: "transparent"
                echoMode: root.password && root.hidden ? TextInput.Password : TextInput.Normal
                passwordCharacter: "•"
                background: null
                onAccepted: root.accepted()
                Accessible.name: root.label
            }
        }

        ToolButton {
            visible: root.password
            objectName: "eyeButton"
            focusPolicy: Qt.TabFocus
            text: root.hidden ? "Показать пароль" : "Скрыть пароль"
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: text
            hoverEnabled: true
            implicitWidth: 44
            implicitHeight: 44
            onClicked: root.hidden = !root.hidden
            background: null
            contentItem: Icon {
                name: root.hidden ? "eye_off" : "eye"
                color: AppTheme.white(0.5)
                size: AppTheme.iconSize.m
            }
            FocusRing { targetRadius: AppTheme.radius.ml }
        }
    }
}
