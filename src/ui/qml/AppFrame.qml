import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Window
import Lumivane

// The root of the interface: the dark Material theme with the palette's accent, the
// language's direction, and the home screen.
Item {
    id: frame

    // A palette change recolours everything over 200 ms, linearly.
    property color accent: AppFrameModel.accent
    property color accentForeground: AppFrameModel.accentForeground
    Behavior on accent { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on accentForeground { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Binding { target: AppTheme; property: "accent"; value: frame.accent }
    Binding { target: AppTheme; property: "accentForeground"; value: frame.accentForeground }

    Material.theme: Material.Dark
    Material.accent: AppTheme.accent
    Material.primary: AppTheme.accent
    Material.background: AppTheme.background
    Material.foreground: AppTheme.primaryText

    // Popups, menus, tooltips and dialogs live in the window's overlay, outside this item:
    // the window itself carries the theme and the accent, so none of them can come out light.
    function applyWindowTheme() {
        const window = frame.Window.window
        if (!window)
            return
        window.Material.theme = Material.Dark
        window.Material.accent = frame.accent
        window.Material.primary = frame.accent
        window.Material.background = AppTheme.background
        window.Material.foreground = AppTheme.primaryText
    }
    onAccentChanged: applyWindowTheme()
    Window.onWindowChanged: applyWindowTheme()
    Component.onCompleted: applyWindowTheme()

    LayoutMirroring.enabled: AppFrameModel.rightToLeft
    LayoutMirroring.childrenInherit: true

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

    StackView {
        id: navigation
        objectName: "navigation"
        anchors.fill: parent
        initialItem: HomeScreen {}
    }
}
