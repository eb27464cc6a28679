import QtQuick

// Keeps the control that takes the keyboard focus inside `flickable`'s view: whenever the
// window's focus moves to an item within the flickable's content, the content scrolls just far
// enough to show it (with a margin). An ancestor with `showWholeOnFocus: true` is shown instead.
Item {
    id: follower
    required property Flickable flickable
    property real margin: AppTheme.focus.scrollMargin
    visible: false

    Connections {
        target: follower.flickable ? follower.flickable.Window.window : null
        function onActiveFocusItemChanged() { Qt.callLater(follower.follow) }
    }

    function contains(item) {
        for (let p = item; p; p = p.parent)
            if (p === flickable.contentItem)
                return true
        return false
    }

    // Scrolls so that `item` (inside the content) is in view.
    function show(item) {
        const f = flickable
        const r = item.mapToItem(f.contentItem, 0, 0, item.width, item.height)
        const top = f.originY - f.topMargin
        const bottom = Math.max(top, f.originY + f.contentHeight + f.bottomMargin - f.height)
        let y = f.contentY
        if (r.height + 2 * margin > f.height || r.y - margin < y)
            y = r.y - margin
        else if (r.y + r.height + margin > y + f.height)
            y = r.y + r.height + margin - f.height
        f.contentY = Math.max(top, Math.min(bottom, y))
    }

    function follow() {
        if (!flickable || !flickable.visible)
            return
        const window = flickable.Window.window
        const item = window ? window.activeFocusItem : null
        if (!item || item === flickable || !contains(item))
            return
        // A control whose focus sits on an inner part (a text field's frame) is shown whole.
        let target = item
        for (let p = item.parent; p && p !== flickable.contentItem; p = p.parent)
            if (p.showWholeOnFocus === true)
                target = p
        show(target)
    }
}
