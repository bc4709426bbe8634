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
    // The style's title bar is a square block over the rounded background: a bare title.
    header: Label {
        text: dialog.title
        font.bold: true
        font.pixelSize: 18
        color: AppTheme.primaryText
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignLeft
        LayoutMirroring.enabled: AppFrameModel.rightToLeft
        padding: 24
        bottomPadding: 0
        background: null
    }

    contentItem: Label {
        text: dialog.model.removeConfirmText(dialog.receiverId)
        wrapMode: Text.WordWrap
        color: AppTheme.primaryText
        horizontalAlignment: Text.AlignLeft
        LayoutMirroring.enabled: AppFrameModel.rightToLeft
    }
    footer: DialogButtonBox {
        background: null
        LayoutMirroring.enabled: AppFrameModel.rightToLeft
        // Every dialog writes its buttons as the catalogue does ("Cancel", "Remove").
        font.capitalization: Font.MixedCase
        Button {
            objectName: "cancelButton"
            text: qsTrId("cancel")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "confirmRemoveButton"
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            contentItem: Label {
                text: qsTrId("remove")
                color: "white"
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle { radius: 12; color: AppTheme.error; implicitHeight: 40; implicitWidth: 88 }
        }
    }
    onAccepted: model.removeManual(receiverId)
}
