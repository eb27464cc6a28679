import QtQuick
import Lirano.Components

// The program's version and build at the end of the settings list; empty until known.
Text {
    color: AppTheme.palette.textFaint
    font.pixelSize: AppTheme.textSize.small
    horizontalAlignment: Text.AlignHCenter
}
