import QtQuick
import QtQuick.Controls
import Lumivane

// The floating message at the bottom of the window; each message shows for 4 seconds.
Rectangle {
    id: bar

    function show(text) {
        label.text = text
        hideTimer.restart()
        opacity = 1
    }

    objectName: "snackBar"
    property alias text: label.text
    visible: opacity > 0
    opacity: 0
    Behavior on opacity { NumberAnimation { duration: 150 } }
    z: 100
    radius: 12
    color: AppTheme.raisedSurface
    border.color: AppTheme.outline
    width: Math.min(parent ? parent.width - 32 : 400, Math.max(label.implicitWidth + 32, 240))
    height: label.implicitHeight + 24

    Label {
        id: label
        anchors.fill: parent
        anchors.margins: 12
        color: AppTheme.primaryText
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
    }
    Timer {
        id: hideTimer
        interval: 4000
        onTriggered: bar.opacity = 0
    }
}
