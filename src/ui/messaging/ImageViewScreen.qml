import QtQuick
import QtQuick.Controls.Basic
import Lirano.Components
import Lirano.Session

// A chat picture over the whole window: fitted whole, zoomed with the wheel, a pinch or the
// +/- keys (0 fits it again), panned by dragging or the arrows; back or Esc closes.
Rectangle {
    id: view
    objectName: "imageViewScreen"
    property string source
    color: AppTheme.palette.black

    readonly property real minScale: 1
    readonly property real maxScale: 5

    function zoomBy(factor, x, y) {
        const next = Math.max(minScale, Math.min(maxScale, frame.scale * factor))
        if (next === frame.scale)
            return
        // Keep the point under the cursor where it is.
        const ratio = next / frame.scale
        frame.x = x - (x - frame.x) * ratio
        frame.y = y - (y - frame.y) * ratio
        frame.scale = next
        clampPan()
    }
    Accessible.role: Accessible.Graphic
    Accessible.name: "Изображение из чата"
    Keys.onPressed: (event) => {
        const step = AppTheme.focus.arrowStep
        switch (event.key) {
        case Qt.Key_Plus:
        case Qt.Key_Equal: zoomBy(1.25, stage.width / 2, stage.height / 2); break
        case Qt.Key_Minus: zoomBy(0.8, stage.width / 2, stage.height / 2); break
        case Qt.Key_0: frame.scale = 1; clampPan(); break
        case Qt.Key_Left: frame.x += step; clampPan(); break
        case Qt.Key_Right: frame.x -= step; clampPan(); break
        case Qt.Key_Up: frame.y += step; clampPan(); break
        case Qt.Key_Down: frame.y -= step; clampPan(); break
        default: return
        }
        event.accepted = true
    }

    function clampPan() {
        const w = stage.width * frame.scale
        const h = stage.height * frame.scale
        frame.x = w <= stage.width ? (stage.width - w) / 2 : Math.min(0, Math.max(stage.width - w, frame.x))
        frame.y = h <= stage.height ? (stage.height - h) / 2 : Math.min(0, Math.max(stage.height - h, frame.y))
    }

    Item {
        id: stage
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true

        Item {
            id: frame
            objectName: "imageFrame"
            width: stage.width
            height: stage.height
            transformOrigin: Item.TopLeft
            ChatImage {
                anchors.fill: parent
                source: view.source
                decodeWidth: 1600
                brokenSize: AppTheme.iconSize.huge
                spinner: true
            }
        }

        WheelHandler {
            onWheel: (event) => view.zoomBy(Math.pow(1.2, event.angleDelta.y / 120), event.x, event.y)
        }
        PinchHandler {
            target: null
            property real last: 1
            onActiveChanged: last = 1
            onActiveScaleChanged: {
                view.zoomBy(activeScale / last, centroid.position.x, centroid.position.y)
                last = activeScale
            }
        }
        DragHandler {
            target: null
            property point last
            onActiveChanged: last = Qt.point(0, 0)
            onTranslationChanged: {
                frame.x += translation.x - last.x
                frame.y += translation.y - last.y
                last = Qt.point(translation.x, translation.y)
                view.clampPan()
            }
        }
        TapHandler {
            onDoubleTapped: (eventPoint) => {
                if (frame.scale > 1) {
                    frame.scale = 1
                    view.clampPan()
                } else {
                    view.zoomBy(2.5, eventPoint.position.x, eventPoint.position.y)
                }
            }
        }
    }

    Item {
        id: bar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        RoundIconButton {
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: AppTheme.space.m
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            text: "Назад"
            onClicked: PageStack.pop()
        }
    }
}
