import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The floating message at the bottom of the window; each message shows for 4 seconds, one
// with an action (a text button at its end) for 8, and pressing the action hides it.
Rectangle {
    id: bar

    // `action` is called when the button showing `actionLabel` is pressed; without a label
    // the message has no button.
    function show(text, actionLabel, action) {
        label.text = text
        bar.actionText = actionLabel || ""
        bar.actionHandler = action || null
        hideTimer.interval = bar.actionText.length > 0 ? 8000 : 4000
        hideTimer.restart()
        opacity = 1
    }

    objectName: "snackBar"
    property alias text: label.text
    property string actionText: ""
    property var actionHandler: null
    visible: opacity > 0
    opacity: 0
    Behavior on opacity { NumberAnimation { duration: 150 } }
    z: 100
    radius: 12
    color: AppTheme.raisedSurface
    border.color: AppTheme.outline
    width: Math.min(parent ? parent.width - 32 : 400,
                    Math.max(row.implicitWidth + 32, 240))
    height: Math.max(label.implicitHeight, actionButton.visible ? actionButton.implicitHeight : 0) + 24

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: actionButton.visible ? 4 : 12
        spacing: 8
        Label {
            id: label
            color: AppTheme.primaryText
            wrapMode: Text.WordWrap
            verticalAlignment: Text.AlignVCenter
            Layout.fillWidth: true
        }
        Button {
            id: actionButton
            objectName: "snackBarAction"
            visible: bar.actionText.length > 0
            text: bar.actionText
            flat: true
            Material.foreground: AppTheme.accent
            onClicked: {
                const action = bar.actionHandler
                bar.actionHandler = null
                hideTimer.stop()
                bar.opacity = 0
                if (action)
                    action()
            }
        }
    }
    Timer {
        id: hideTimer
        interval: 4000
        onTriggered: bar.opacity = 0
    }
}
