import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lirano.Components
import Lirano.Auth

// "/onboarding": four pages before device set-up.
Item {
    id: screen
    objectName: "onboardingScreen"
    signal completed()

    property int currentPage: 0
    readonly property color accent: pages.accent(currentPage)
    readonly property color accentSecond: pages.accentSecond(currentPage)

    function next() {
        if (pages.action(currentPage) === OnboardingModel.Complete) {
            screen.completed()
            return
        }
        list.incrementCurrentIndex()
    }

    OnboardingModel { id: pages }

    GradientBackground { anchors.fill: parent }

    TextAction {
        objectName: "skipButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: AppTheme.space.l
        z: 2
        text: "Пропустить"
        onClicked: screen.completed()
    }

    ListView {
        id: list
        objectName: "pages"
        anchors.top: parent.top
        anchors.topMargin: 64
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: dots.top
        anchors.bottomMargin: AppTheme.space.x4l
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: pages
        // The button's move to the next page takes 300 ms.
        highlightMoveDuration: 300
        highlightMoveVelocity: -1
        onCurrentIndexChanged: screen.currentPage = currentIndex

        delegate: Item {
            required property string picture
            required property string title
            required property string body
            required property color accent
            width: list.width
            height: list.height

            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                spacing: 0

                Item {
                    Layout.alignment: Qt.AlignHCenter
                    width: 220
                    height: 220
                    // The glow: soft rings in the page's accent colour.
                    Repeater {
                        model: 4
                        Rectangle {
                            required property int index
                            anchors.centerIn: parent
                            width: 160 + (index + 1) * 14
                            height: width
                            radius: width / 2
                            color: AppTheme.alpha(accent, 0.07 - index * 0.015)
                        }
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 160
                        height: 160
                        radius: width / 2
                        color: AppTheme.alpha(accent, 0.16)
                        border.color: AppTheme.alpha(accent, 0.55)
                        border.width: 2
                        Image {
                            anchors.centerIn: parent
                            source: picture
                            width: 104
                            height: 104
                            sourceSize: Qt.size(208, 208)
                            fillMode: Image.PreserveAspectFit
                        }
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    Layout.topMargin: AppTheme.space.x5l
                    text: title
                    color: accent
                    font.pixelSize: AppTheme.textSize.hero
                    font.weight: Font.ExtraBold
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    Layout.topMargin: AppTheme.space.xxl
                    text: body
                    color: AppTheme.white(0.55)
                    font.pixelSize: AppTheme.textSize.label
                    lineHeight: 1.35
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    Row {
        id: dots
        objectName: "dots"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: nextButton.top
        anchors.bottomMargin: AppTheme.space.x5l
        spacing: AppTheme.space.m
        Repeater {
            model: pages
            Rectangle {
                required property int index
                height: 8
                radius: AppTheme.radius.xs
                width: index === screen.currentPage ? 24 : 8
                color: index === screen.currentPage ? screen.accent : AppTheme.white(0.15)
                Behavior on width { NumberAnimation { duration: 300 } }
                Behavior on color { ColorAnimation { duration: 300 } }
            }
        }
    }

    PrimaryButton {
        id: nextButton
        objectName: "nextButton"
        focus: true
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: Math.max(AppTheme.space.x4l, (parent.width - 420) / 2)
        anchors.rightMargin: Math.max(AppTheme.space.x4l, (parent.width - 420) / 2)
        anchors.bottomMargin: AppTheme.space.x6l
        text: pages.buttonLabel(screen.currentPage)
        gradientColors: [screen.accent, screen.accentSecond]
        onClicked: screen.next()
    }
}
