import QtQuick
import Lirano.Components

// A section title of the settings list.
Text {
    color: AppTheme.palette.warmWhite
    font.pixelSize: AppTheme.settingsCard.sectionTitleSize
    font.weight: Font.DemiBold
    font.letterSpacing: AppTheme.settingsCard.sectionLetterSpacing
    wrapMode: Text.Wrap
}
