import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// Adds a receiver by its address: IP, type and an optional name. Add with an empty address
// does nothing; otherwise the dialog closes and the probe's answer comes as a snack bar.
Dialog {
    id: dialog

    required property ReceiverSelectorModel model

    function submit() {
        if (model.submitManual(ipField.text, nameField.text, typeBox.currentIndex))
            close()
    }

    objectName: "manualIpDialog"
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
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 32 : 400, 400)
    title: qsTrId("addTvManually")
    onAboutToShow: {
        ipField.text = ""
        nameField.text = ""
        typeBox.currentIndex = 0
        ipField.forceActiveFocus()
    }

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

    contentItem: ColumnLayout {
        // The overlay is outside the frame, whose mirroring does not reach here.
        LayoutMirroring.enabled: AppFrameModel.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 14
        TextField {
            id: ipField
            objectName: "ipField"
            placeholderText: qsTrId("tvIpLabel")
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            selectByMouse: true
            Layout.fillWidth: true
            onAccepted: dialog.submit()
        }
        ComboBox {
            id: typeBox
            objectName: "typeBox"
            // Drop-downs sit on the raised surface, like chips and pills.
            Material.background: AppTheme.raisedSurface
            model: dialog.model.protocolChoices
            Layout.fillWidth: true
            Accessible.name: qsTrId("tvTypeLabel")
            displayText: currentText
            delegate: ItemDelegate {
                required property string modelData
                required property int index
                width: ListView.view ? ListView.view.width : implicitWidth
                contentItem: Label {
                    text: modelData
                    elide: Text.ElideRight
                    color: AppTheme.primaryText
                    horizontalAlignment: Text.AlignLeft
                    LayoutMirroring.enabled: AppFrameModel.rightToLeft
                }
                highlighted: typeBox.highlightedIndex === index
            }
        }
        TextField {
            id: nameField
            objectName: "nameField"
            placeholderText: qsTrId("tvNameLabel")
            selectByMouse: true
            Layout.fillWidth: true
            onAccepted: dialog.submit()
        }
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
            objectName: "addTvButton"
            text: qsTrId("add")
            highlighted: true
            // Submitted here rather than through the accept role, which would close the
            // dialog even with an empty address.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.submit()
        }
    }
}
