import QtQuick
import Lirano.Components

// One of the user's domain lists inside the settings page's own scrolling. The lists can run
// to 100,000s of entries, so only the chips in and near the page's view are made, as they
// scroll into view: the list takes the height of all its rows, and a view of just the part
// the page shows is kept over that part.
Item {
    id: root

    property alias model: view.model
    property Flickable flickable
    property string iconName: "arrow_forward"
    property color iconColor: AppTheme.palette.blue
    property real spacing: 0
    property alias view: view
    signal removeRequested(string domain)

    readonly property real rowHeight: 44
    implicitHeight: view.count > 0 ? view.count * (rowHeight + spacing) - spacing : 0

    // This item's top in the page's content; looked up again whenever the page's content
    // moves or resizes above it.
    readonly property real topInContent: {
        if (!flickable)
            return 0
        void (root.y + flickable.contentHeight + root.height)
        return root.mapToItem(flickable.contentItem, 0, 0).y
    }
    // The part of this item the page shows, with a page's height either side made ahead.
    readonly property real margin: flickable ? flickable.height : 0
    readonly property real shownTop: flickable
        ? Math.max(0, Math.min(height, flickable.contentY - margin - topInContent)) : 0
    readonly property real shownBottom: flickable
        ? Math.max(0, Math.min(height, flickable.contentY + flickable.height + margin
                                       - topInContent))
        : height

    ListView {
        id: view
        width: parent.width
        y: root.shownTop
        height: root.shownBottom - root.shownTop
        interactive: false
        spacing: root.spacing
        currentIndex: -1
        highlightFollowsCurrentItem: false
        cacheBuffer: 0

        // The view shows rows from its own top on: kept at the shown part's place in the list.
        function follow() {
            const want = originY + root.shownTop
            if (contentY !== want)
                contentY = want
        }
        onContentYChanged: follow()
        onOriginYChanged: follow()
        onCountChanged: follow()
        onYChanged: follow()

        delegate: DomainChip {
            required property string modelData
            width: ListView.view.width
            height: root.rowHeight
            domain: modelData
            iconName: root.iconName
            iconColor: root.iconColor
            onRemoveRequested: root.removeRequested(modelData)
        }
    }
}
