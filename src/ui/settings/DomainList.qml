import QtQuick
import Lirano.Components

// One of the user's lists (domains, programs) inside a page's own scrolling. The lists can run
// to 100,000s of entries, so the list takes the height of all its rows but makes only enough
// chips to cover the part the page shows (and a page's height either side); as the page
// scrolls, those chips move to the rows coming into view and take their domains.
Item {
    id: root

    // The domains: a list of strings.
    property var model: []
    property Flickable flickable
    property string iconName: "arrow_forward"
    property color iconColor: AppTheme.palette.blue
    property real spacing: 0
    property bool monospace: true
    signal removeRequested(string domain)

    property real rowHeight: 44
    readonly property real step: rowHeight + spacing
    readonly property int count: model ? model.length : 0
    // Chips made: none while the list is out of reach, else enough for the shown part, a fixed
    // number while only scrolling.
    readonly property int chips: !flickable ? count
        : shownBottom <= shownTop ? 0
        : Math.min(count, Math.ceil((flickable.height + 2 * margin) / step) + 1)
    readonly property alias rows: rows

    implicitHeight: count > 0 ? count * step - spacing : 0

    // This item's top in the page's content; looked up again whenever the page's content
    // moves or resizes above it.
    readonly property real topInContent: {
        if (!flickable)
            return 0
        void (root.y + flickable.contentHeight + root.height)
        return root.mapToItem(flickable.contentItem, 0, 0).y
    }
    // The part of this item the page shows, with a page's height either side.
    readonly property real margin: flickable ? flickable.height : 0
    readonly property real shownTop: flickable
        ? Math.max(0, Math.min(height, flickable.contentY - margin - topInContent)) : 0
    readonly property real shownBottom: flickable
        ? Math.max(0, Math.min(height, flickable.contentY + flickable.height + margin
                                       - topInContent))
        : height
    // The first row a chip shows.
    readonly property int first: Math.max(0, Math.min(count - chips, Math.floor(shownTop / step)))

    Item {
        id: rows
        anchors.fill: parent

        Repeater {
            model: root.chips
            delegate: DomainChip {
                required property int index
                readonly property int row: root.first + index
                y: row * root.step
                width: rows.width
                height: root.rowHeight
                domain: row < root.count ? root.model[row] : ""
                iconName: root.iconName
                iconColor: root.iconColor
                monospace: root.monospace
                onRemoveRequested: root.removeRequested(domain)
            }
        }
    }
}
