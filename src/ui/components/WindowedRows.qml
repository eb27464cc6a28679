import QtQuick
import Lirano.Components

// Rows of a list model inside a page's own scrolling, for lists the server or the user can
// grow without bound: the list takes the height of all its rows but makes delegates only for
// the part the page shows (and a page's height either side). As the page scrolls, rows that
// leave that part are let go and rows that come are made; the others, and the focus on one of
// them, stay. A delegate declares `required property int row` (its place in the whole list)
// and its roles; this item places it.
Item {
    id: root

    property alias model: window.source
    property Flickable flickable
    property Component delegate
    property real rowHeight: 44
    property real spacing: 0

    readonly property real step: rowHeight + spacing
    readonly property int count: window.sourceCount
    readonly property alias rows: rows
    // Rows made: all while no page scrolls this list, else enough for the shown part.
    readonly property int made: !flickable ? count
        : shownBottom <= shownTop ? 0
        : Math.min(count, Math.ceil((flickable.height + 2 * margin) / step) + 1)

    implicitHeight: count > 0 ? count * step - spacing : 0

    // This item's top in the page's content; looked up again whenever the page's content
    // moves or resizes above it.
    readonly property real topInContent: {
        if (!flickable)
            return 0
        void (root.y + flickable.contentHeight + root.height)
        return root.mapToItem(flickable.contentItem, 0, 0).y
    }
    readonly property real margin: flickable ? flickable.height : 0
    readonly property real shownTop: flickable
        ? Math.max(0, Math.min(height, flickable.contentY - margin - topInContent)) : 0
    readonly property real shownBottom: flickable
        ? Math.max(0, Math.min(height, flickable.contentY + flickable.height + margin
                                       - topInContent))
        : height
    readonly property int first: Math.max(0, Math.min(count - made, Math.floor(shownTop / step)))

    RowWindow {
        id: window
        first: root.first
        size: root.made
    }

    Item {
        id: rows
        anchors.fill: parent

        Repeater {
            // Given only once the source is there, so the delegates see its roles.
            model: window.source ? window : null
            delegate: root.delegate
            onItemAdded: (index, item) => {
                item.y = Qt.binding(() => item.row * root.step)
                item.width = Qt.binding(() => rows.width)
                item.height = Qt.binding(() => root.rowHeight)
            }
        }
    }
}
