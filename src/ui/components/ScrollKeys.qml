pragma Singleton
import QtQuick

// The scrolling keys of a page or a list, for the views that are not a ScrollPage.
QtObject {
    function handle(view, event) {
        const top = view.originY - view.topMargin
        const bottom = Math.max(top, view.originY + view.contentHeight + view.bottomMargin - view.height)
        const page = Math.max(view.height - AppTheme.focus.arrowStep, AppTheme.focus.arrowStep)
        let y
        switch (event.key) {
        case Qt.Key_Up: y = view.contentY - AppTheme.focus.arrowStep; break
        case Qt.Key_Down: y = view.contentY + AppTheme.focus.arrowStep; break
        case Qt.Key_PageUp: y = view.contentY - page; break
        case Qt.Key_PageDown: y = view.contentY + page; break
        case Qt.Key_Home: y = top; break
        case Qt.Key_End: y = bottom; break
        default: return
        }
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier))
            return
        view.cancelFlick()
        view.contentY = Math.max(top, Math.min(bottom, y))
        event.accepted = true
    }
}
