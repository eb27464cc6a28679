import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The theme's elevated button: filled, rounded, bold label. `loading` shows only a ring in
// place of the label; `spinnerWithText` shows a ring before the label (e.g. "Привязка...").
// `gradientColors` (two colours) fills it with a horizontal gradient.
Button {
    id: control
    property bool loading: false
    property bool spinnerWithText: false
    property string iconName
    property var gradientColors: []
    property color fillColor: AppTheme.darkTheme.elevatedButton.background
    readonly property QtObject style: AppTheme.darkTheme.elevatedButton
    property color textColor: style.foreground

    leftPadding: style.paddingHorizontal
    rightPadding: style.paddingHorizontal
    topPadding: style.paddingVertical
    bottomPadding: style.paddingVertical
    font.pixelSize: style.fontSize
    font.weight: style.fontWeight
    hoverEnabled: true
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    Accessible.name: text
    Accessible.description: loading || spinnerWithText ? "Выполняется" : ""

    FocusRing { targetRadius: control.style.radius }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: 22
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: AppTheme.space.m
            visible: !control.loading
            ProgressRing {
                visible: control.spinnerWithText
                color: control.textColor
                size: AppTheme.iconSize.s
            }
            Icon {
                visible: control.iconName.length > 0 && !control.spinnerWithText
                name: control.iconName
                color: control.textColor
                size: AppTheme.iconSize.m
            }
            Text {
                textFormat: Text.PlainText
                text: control.text
                font: control.font
                color: control.textColor
            }
        }
        ProgressRing {
            objectName: "buttonRing"
            anchors.centerIn: parent
            visible: control.loading
            color: control.textColor
            size: AppTheme.iconSize.ml
        }
    }

    background: Rectangle {
        implicitHeight: 54
        radius: control.style.radius
        color: control.fillColor
        opacity: control.enabled || control.loading || control.spinnerWithText ? 1.0 : 0.5
        gradient: control.gradientColors.length === 2 ? fill : null
        Gradient {
            id: fill
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: control.gradientColors[0] || "transparent" }
            GradientStop { position: 1.0; color: control.gradientColors[1] || "transparent" }
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: AppTheme.palette.text
            opacity: control.down ? 0.12 : control.hovered ? 0.06 : 0
        }
    }
}
