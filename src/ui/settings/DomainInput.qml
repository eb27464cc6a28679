import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components

// One line for a domain and a round blue add button. `submit(text)` answers whether the field
// is to be cleared.
RowLayout {
    id: root
    property alias text: field.text
    property alias placeholder: field.placeholderText
    property alias field: field
    property var submit: function (typed) { return false }
    spacing: AppTheme.space.ml

    function add() {
        if (root.submit(field.text))
            field.text = ""
    }

    TextField {
        id: field
        objectName: root.objectName + "Field"
        Layout.fillWidth: true
        implicitHeight: 48
        leftPadding: AppTheme.space.xxl
        rightPadding: AppTheme.space.xxl
        color: AppTheme.palette.text
        placeholderTextColor: AppTheme.palette.textFaint
        font.pixelSize: AppTheme.textSize.body
        font.family: AppTheme.settingsCard.monoFamily
        selectionColor: AppTheme.darkTheme.primaryColor
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhUrlCharactersOnly
        onAccepted: root.add()
        Accessible.name: "Домен, например " + root.placeholder
        background: Rectangle {
            radius: AppTheme.radius.l
            color: AppTheme.darkTheme.inputDecoration.fill
            border.color: field.activeFocus ? AppTheme.palette.blue
                                            : AppTheme.darkTheme.inputDecoration.border
        }
    }
    AbstractButton {
        objectName: root.objectName + "Add"
        implicitWidth: 44
        implicitHeight: 44
        focusPolicy: Qt.StrongFocus
        onClicked: root.add()
        Keys.onReturnPressed: root.add()
        Keys.onEnterPressed: root.add()
        text: "Добавить домен"
        Accessible.name: text
        FocusRing { targetRadius: width / 2 }
        contentItem: Icon {
            name: "add_circle"
            color: parent.down ? AppTheme.palette.lightBlue : AppTheme.palette.blue
            size: AppTheme.iconSize.big
        }
        background: null
    }
}
