import QtQuick
import QtQuick.Layouts

// A tinted box with an icon and a message (errors in red, notes in blue or green), in three forms:
//   Note    a small icon beside the message (and its title)
//   Status  a large icon beside a title in the tint and a line under it (the state of something)
//   Panel   a title row with its icon, the message under it, then the box's own items
Rectangle {
    id: box

    enum Form { Note, Status, Panel }

    property int form: MessageBox.Note
    property alias text: label.text
    property string icon: "error"
    property color tint: AppTheme.palette.errorRed
    property color textColor: tint
    // The colour the fill and the border are washed from.
    property color wash: tint
    property alias title: titleLabel.text
    // The title's own name, so a test can find it.
    property alias titleObjectName: titleLabel.objectName
    // Items below the message (Panel), laid out in a column.
    default property alias content: extra.data

    readonly property bool roomy: form !== MessageBox.Note
    readonly property int padding: roomy ? AppTheme.space.xl : AppTheme.space.l

    implicitHeight: column.implicitHeight + 2 * padding
    radius: roomy ? AppTheme.radius.xl : AppTheme.radius.l
    color: AppTheme.alpha(wash, roomy ? 0.10 : 0.12)
    border.color: AppTheme.alpha(wash, form === MessageBox.Panel ? 0.45 : 0.35)
    border.width: 1
    Accessible.role: Accessible.AlertMessage
    Accessible.name: titleLabel.text.length > 0 ? titleLabel.text + ". " + label.text : label.text

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: box.padding
        spacing: AppTheme.space.m

        RowLayout {
            Layout.fillWidth: true
            spacing: box.form === MessageBox.Note ? AppTheme.space.ml
                     : box.form === MessageBox.Status ? AppTheme.space.l : AppTheme.space.m
            Icon {
                Layout.alignment: box.form === MessageBox.Note && titleLabel.visible ? Qt.AlignTop
                                                                                    : Qt.AlignVCenter
                name: box.icon
                color: box.tint
                size: box.form === MessageBox.Status ? AppTheme.iconSize.xl : AppTheme.iconSize.m
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: AppTheme.space.xxs
                Text {
                    id: titleLabel
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    visible: text.length > 0
                    color: box.textColor
                    font.pixelSize: box.form === MessageBox.Status ? AppTheme.textSize.label
                                                                   : AppTheme.textSize.body
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                }
                Text {
                    id: label
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    visible: box.form !== MessageBox.Panel
                    color: box.form === MessageBox.Status ? AppTheme.white(0.65)
                         : titleLabel.visible ? AppTheme.white(0.7) : box.textColor
                    font.pixelSize: box.form === MessageBox.Note && titleLabel.visible
                                    ? AppTheme.textSize.small : AppTheme.textSize.note
                    wrapMode: Text.Wrap
                }
            }
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: box.form === MessageBox.Panel && text.length > 0
            text: label.text
            color: AppTheme.white(0.7)
            font.pixelSize: AppTheme.textSize.note
            wrapMode: Text.Wrap
        }
        ColumnLayout {
            id: extra
            Layout.fillWidth: true
            visible: children.length > 0
            spacing: column.spacing
        }
    }
}
