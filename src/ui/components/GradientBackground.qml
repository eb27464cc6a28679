import QtQuick

// The full-window vertical gradient of the splash and sign-in screens.
Rectangle {
    gradient: Gradient {
        GradientStop { position: 0.0; color: AppTheme.palette.backgroundGradient[0] }
        GradientStop { position: 0.5; color: AppTheme.palette.backgroundGradient[1] }
        GradientStop { position: 1.0; color: AppTheme.palette.backgroundGradient[2] }
    }
}
