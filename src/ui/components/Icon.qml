import QtQuick
import QtQuick.Layouts

// One of the app's own line icons, drawn in any colour.
Image {
    id: icon
    property string name
    property color color: AppTheme.palette.text
    property int size: AppTheme.iconSize.l

    width: size
    height: size
    // In layouts too: the drawn size, not the doubled source size.
    Layout.preferredWidth: size
    Layout.preferredHeight: size
    // The drawn size: Qt Quick itself multiplies it by the screen's pixel ratio.
    sourceSize.width: size
    sourceSize.height: size
    fillMode: Image.PreserveAspectFit
    smooth: true
    source: name.length > 0 ? "image://icon/" + name + "/" + String(color).substring(1) : ""
}
