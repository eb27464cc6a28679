pragma Singleton
import QtQuick

// Pages opened over the main tabs (chat, notifications, per-process tunnel): a screen asks,
// the main screen's stack shows. `closed(url)` tells the opener that its page went away.
QtObject {
    signal pushRequested(url page, var properties)
    signal popRequested()
    signal closed(url page)
    property int depth: 0

    function push(page, properties) { pushRequested(page, properties || {}) }
    function pop() { popRequested() }
}
