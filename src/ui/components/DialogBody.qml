import QtQuick

// A dialog's contents that scroll when the dialog is taller than the window. Its children take
// its width.
ScrollPage {
    id: body
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.implicitHeight
    contentHeight: holder.implicitHeight

    Item {
        id: holder
        width: body.width
        implicitHeight: {
            let h = 0
            for (let i = 0; i < children.length; ++i)
                h = Math.max(h, children[i].implicitHeight)
            return h
        }
    }
    Component.onCompleted: {
        for (let i = 0; i < holder.children.length; ++i)
            holder.children[i].width = Qt.binding(() => holder.width)
    }
}
