import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// Asks before a receiver added by hand is removed; anything but Remove answers no.
Dialog {
    id: dialog

    required property ReceiverSelectorModel model
    property string receiverId

    function ask(id) {
        if (!model.isManual(id))
            return
        receiverId = id
        open()
    }

    objectName: "removeReceiverDialog"
    parent: Overlay.overlay
    // A popup lives in the window's overlay, outside the frame: it takes the theme itself.
    Material.theme: Material.Dark
    Material.accent: AppTheme.accent
    Material.primary: AppTheme.accent
    Material.background: AppTheme.surface
    Material.foreground: AppTheme.primaryText
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 32 : 400, 400)
    title: qsTrId("removeTvTitle")
    background: Rectangle { color: AppTheme.surface; radius: 18; border.color: AppTheme.outline }

    contentItem: Label {
        text: dialog.model.removeConfirmText(dialog.receiverId)
        wrapMode: Text.WordWrap
        color: AppTheme.primaryText
    }
    footer: DialogButtonBox {
        background: null
        Button {
            text: qsTrId("cancel")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "confirmRemoveButton"
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            contentItem: Label { text: qsTrId("remove"); color: "white"; font.bold: true; horizontalAlignment: Text.AlignHCenter }
            background: Rectangle { radius: 12; color: AppTheme.error; implicitHeight: 40; implicitWidth: 88 }
        }
    }
    onAccepted: model.removeManual(receiverId)
}
