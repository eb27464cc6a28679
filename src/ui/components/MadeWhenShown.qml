import QtQuick

// Holds a part that is hidden most of the time: made the first time `shown` is true, then kept,
// its visibility following `shown`. A part never shown is never made (nor are its images or
// fonts loaded).
Loader {
    property bool shown: false
    visible: shown
    active: false
    // Turned on once and left on (a binding that kept it on would loop through onLoaded).
    onShownChanged: if (shown) active = true
    Component.onCompleted: if (shown) active = true
}
