import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import Lirano.Components
import Lirano.Home

// The big button: the can in its four forms, the satellite circling the open can, the spinner
// and the label drawn with a colour gradient. Enter or Space act as a tap.
AbstractButton {
    id: button
    property string canSource
    property int canWidth: 220
    property real canOpacity: 1
    property bool pulsing: false
    property bool fading: false
    property bool spinner: false
    property bool satellite: false
    property string label
    property int labelTone: 0
    property real pulse: 0 // 0..1..0
    property real orbit: 0 // 0..1

    focusPolicy: Qt.StrongFocus
    implicitWidth: 300
    implicitHeight: canArea.height + 16 + labelShape.height
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    background: null

    readonly property real angle: orbit * 2 * Math.PI
    readonly property real canScale: pulsing ? 0.95 + 0.10 * pulse : fading ? 1.0 - 0.05 * pulse : 1.0
    readonly property real canAlpha: pulsing ? 0.5 + 0.5 * pulse : fading ? 0.7 - 0.3 * pulse : canOpacity

    contentItem: Item {
        Item {
            id: canArea
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            width: 300
            height: 224

            // The focus ring: a soft circle behind the can.
            Rectangle {
                anchors.centerIn: parent
                width: 236
                height: 236
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: AppTheme.alpha(AppTheme.palette.blueWash, 0.5)
                visible: button.visualFocus
            }

            Image {
                id: sputnik
                objectName: "satellite"
                visible: button.satellite
                width: AppTheme.home.satelliteWidth
                height: width
                sourceSize.width: width
                sourceSize.height: height
                source: "qrc:/assets/sputnik_around_icon.png"
                x: canArea.width / 2 + AppTheme.home.orbitRadiusX * Math.cos(button.angle) - width / 2
                y: canArea.height / 2 + AppTheme.home.orbitRadiusY * Math.sin(button.angle) - height / 2
                rotation: button.angle * 180 / Math.PI
                scale: 0.9 + 0.1 * Math.sin(button.angle)
                // Behind the can on the upper half of the ellipse, in front on the lower half.
                z: Math.sin(button.angle) < 0 ? 0 : 2
                smooth: true
            }

            Image {
                id: can
                objectName: "canImage"
                z: 1
                anchors.centerIn: parent
                width: button.canWidth
                height: width * sourceSize.height / Math.max(1, sourceSize.width) || width
                fillMode: Image.PreserveAspectFit
                source: button.canSource
                // Decoded at the drawn size (times the screen's pixel ratio), not the file's.
                sourceSize.width: button.canWidth
                opacity: button.canAlpha
                scale: button.canScale
                smooth: true
                mipmap: true
            }

            ProgressRing {
                objectName: "connectSpinner"
                z: 3
                anchors.centerIn: parent
                visible: button.spinner
                size: AppTheme.home.spinnerSize
                color: AppTheme.palette.blue
            }
        }

        TextMetrics {
            id: metrics
            font.family: AppTheme.fontFamily
            font.pixelSize: AppTheme.home.labelSize
            font.weight: Font.ExtraBold
            font.letterSpacing: 2
            text: button.label
        }
        Shape {
            id: labelShape
            objectName: "connectLabel"
            property string text: button.label
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: canArea.bottom
            anchors.topMargin: AppTheme.space.xxl
            width: Math.ceil(metrics.advanceWidth) + 4
            height: Math.ceil(metrics.height) + 4
            readonly property var stops:
                button.labelTone === HomeRules.Connected ? AppTheme.home.labelGradientConnected
                : button.labelTone === HomeRules.Dimmed ? AppTheme.home.labelGradientDimmed
                : AppTheme.home.labelGradient
            ShapePath {
                strokeColor: "transparent"
                fillGradient: LinearGradient {
                    x1: 0; y1: 0
                    x2: labelShape.width; y2: labelShape.height
                    GradientStop { position: 0; color: labelShape.stops[0] }
                    GradientStop { position: 1; color: labelShape.stops[1] }
                }
                PathText {
                    x: 2
                    y: 2
                    font: metrics.font
                    text: button.label
                }
            }
        }
    }
}
