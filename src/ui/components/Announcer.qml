import QtQuick

// Says a change of state to a screen reader. Qt 6.4 has no announce call, so this is an alert
// element whose name is the message: each `say()` changes the name, which the accessibility
// bridge reports as a name change of an alert.
Item {
    id: announcer
    width: 1
    height: 1
    property string message
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    function say(text) {
        // The same text twice is still said twice.
        if (message === text)
            message = ""
        message = text
    }
}
