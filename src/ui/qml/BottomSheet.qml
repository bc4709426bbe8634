import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lumivane

// A modal sheet that rises from the bottom edge with rounded top corners; Escape or a tap
// outside closes it.
Popup {
    id: sheet

    property real cornerRadius: 18
    default property alias content: body.data

    parent: Overlay.overlay
    // A popup lives in the window's overlay, outside the frame: it takes the theme itself.
    Material.theme: Material.Dark
    Material.accent: AppTheme.accent
    Material.primary: AppTheme.accent
    Material.background: AppTheme.surface
    Material.foreground: AppTheme.primaryText
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width : 640, 640)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    height: Math.min(body.childrenRect.height + topPadding + bottomPadding + 20,
                     parent ? parent.height - 24 : 600)
    padding: 16
    topPadding: 10

    // The sheet's height follows its content (receivers appear while it is open), so it
    // fades in rather than sliding to a fixed position.
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "opacity"; to: 0; duration: 120 } }

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }

    background: Rectangle {
        color: AppTheme.surface
        radius: sheet.cornerRadius
        border.color: AppTheme.outline
        // Square bottom corners.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: sheet.cornerRadius
            color: AppTheme.surface
        }
        Rectangle {
            width: 36; height: 4; radius: 2
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 6
            color: AppTheme.outline
        }
    }

    contentItem: Flickable {
        // The overlay is outside the frame, whose mirroring does not reach here.
        LayoutMirroring.enabled: AppFrameModel.rightToLeft
        LayoutMirroring.childrenInherit: true
        clip: true
        contentHeight: body.childrenRect.height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Item {
            id: body
            width: parent.width
            height: childrenRect.height
        }
    }
}
