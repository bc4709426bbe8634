import QtQuick
import QtQuick.Controls
import Lumivane

// A round tool button that shows one of the interface's icons and a tooltip.
ToolButton {
    id: button

    property string iconName
    property color iconColor: AppTheme.secondaryText
    property real iconSize: 20
    property string tip

    implicitWidth: 40
    implicitHeight: 40
    focusPolicy: Qt.StrongFocus
    // Enter and Return press the focused control, as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Accessible.name: tip
    ToolTip.visible: tip.length > 0 && (hovered || visualFocus)
    ToolTip.delay: 600
    ToolTip.text: tip

    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            size: button.iconSize
            name: button.iconName
            color: button.enabled ? button.iconColor : Qt.rgba(0.61, 0.64, 0.69, 0.38)
        }
    }
}
