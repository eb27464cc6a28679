import QtQuick

// A flat card in the theme's surface colour.
Rectangle {
    color: AppTheme.darkTheme.card.color
    radius: AppTheme.darkTheme.card.radius
}
