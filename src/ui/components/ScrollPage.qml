import QtQuick
import QtQuick.Controls.Basic

// A scrolling page: the control that takes the focus is scrolled into view, and the keys no
// control uses scroll the page (arrows, PageUp/PageDown, Home/End).
Flickable {
    id: page
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: "Прокрутка" }

    readonly property real minY: originY - topMargin
    readonly property real maxY: Math.max(minY, originY + contentHeight + bottomMargin - height)
    function scrollTo(y) { contentY = Math.max(minY, Math.min(maxY, y)) }

    Keys.onPressed: (event) => ScrollKeys.handle(page, event)

    FocusFollower { flickable: page }
}
