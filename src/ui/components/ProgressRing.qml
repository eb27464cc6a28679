import QtQuick

// A small spinning ring for work in progress.
Icon {
    id: ring
    name: "ring"
    size: AppTheme.iconSize.m
    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        running: ring.visible
    }
}
