import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// The receivers found on the network and those added by address: choose one, scan again,
// add one by IP, or remove one that was added by hand. The follow-up dialogs open once the
// sheet has closed.
BottomSheet {
    id: sheet

    required property ReceiverSelectorModel model
    signal addManualRequested()
    signal removeRequested(string receiverId)

    property string _pendingAction: ""
    property string _pendingReceiver: ""

    function closeWith(action, receiverId) {
        _pendingAction = action
        _pendingReceiver = receiverId || ""
        close()
    }

    objectName: "receiverSelectorSheet"
    cornerRadius: 22
    onOpened: _pendingAction = ""
    onClosed: {
        const action = _pendingAction
        _pendingAction = ""
        if (action === "addManual")
            addManualRequested()
        else if (action === "remove")
            removeRequested(_pendingReceiver)
    }

    ColumnLayout {
        width: parent.width
        spacing: 12

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            Label {
                text: qsTrId("myTv")
                font.bold: true
                font.pixelSize: 18
                color: AppTheme.primaryText
                Layout.fillWidth: true
            }
            Item {
                implicitWidth: 40
                implicitHeight: 40
                IconButton {
                    objectName: "scanButton"
                    anchors.fill: parent
                    visible: !sheet.model.scanning
                    enabled: sheet.model.scanEnabled
                    iconName: "refresh"
                    iconColor: AppTheme.primaryText
                    tip: qsTrId("scanAgain")
                    onClicked: sheet.model.refreshScan()
                }
                BusyIndicator {
                    objectName: "scanSpinner"
                    anchors.centerIn: parent
                    visible: sheet.model.scanning
                    running: visible
                    width: 24; height: 24
                }
            }
            Button {
                objectName: "enterIpButton"
                flat: true
                contentItem: RowLayout {
                    spacing: 6
                    AppIcon { name: "link"; size: 16; color: AppTheme.accent }
                    Label { text: qsTrId("enterIp"); color: AppTheme.accent; font.bold: true }
                }
                onClicked: sheet.closeWith("addManual")
            }
        }

        Rectangle {
            objectName: "noReceiverCard"
            visible: sheet.model.receivers.length === 0
            radius: 14
            color: AppTheme.raisedSurface
            border.color: AppTheme.outline
            implicitHeight: emptyColumn.implicitHeight + 28
            Layout.fillWidth: true
            ColumnLayout {
                id: emptyColumn
                anchors.fill: parent
                anchors.margins: 14
                spacing: 6
                Label { text: sheet.model.emptyText; color: AppTheme.primaryText; wrapMode: Text.WordWrap; Layout.fillWidth: true }
                Label { text: qsTrId("cantSeeTvSubtitle"); color: AppTheme.secondaryText; font.pixelSize: 12; wrapMode: Text.WordWrap; Layout.fillWidth: true }
            }
        }

        ListView {
            objectName: "receiverList"
            visible: sheet.model.receivers.length > 0
            interactive: contentHeight > height
            clip: true
            spacing: 8
            implicitHeight: Math.min(contentHeight, 320)
            Layout.fillWidth: true
            model: sheet.model.receivers
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                objectName: "receiverRow_" + index
                width: ListView.view.width
                implicitHeight: 60
                focusPolicy: Qt.StrongFocus
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: {
                    sheet.model.selectReceiver(modelData.id)
                    sheet.close()
                }
                background: Rectangle {
                    radius: 12
                    color: row.modelData.isSelected ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.14) : AppTheme.raisedSurface
                    border.width: row.visualFocus ? 2 : row.modelData.isSelected ? 1.5 : 1
                    border.color: row.modelData.isSelected || row.visualFocus ? AppTheme.accent : AppTheme.outline
                }
                contentItem: RowLayout {
                    spacing: 12
                    Rectangle { width: 9; height: 9; radius: 4.5; color: row.modelData.isSelected ? AppTheme.success : AppTheme.secondaryText }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Label {
                            text: row.modelData.name
                            font.bold: row.modelData.isSelected
                            color: AppTheme.primaryText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            horizontalAlignment: Text.AlignLeft
                            Layout.fillWidth: true
                        }
                        Label { text: row.modelData.protocolName; color: AppTheme.secondaryText; font.pixelSize: 12; horizontalAlignment: Text.AlignLeft; Layout.fillWidth: true }
                    }
                    Label { visible: row.modelData.isSelected; text: qsTrId("tvReady"); color: AppTheme.success; font.bold: true }
                    // How files reach this television: the plan's choice, or the user's.
                    ComboBox {
                        objectName: "conversionChoice"
                        model: sheet.model.conversionChoices
                        currentIndex: row.modelData.conversion
                        implicitWidth: 190
                        font.pixelSize: 12
                        onActivated: (choice) => sheet.model.setConversion(row.modelData.id, choice)
                    }
                    IconButton {
                        objectName: "removeReceiverButton"
                        visible: row.modelData.isManual
                        iconName: "close"
                        iconSize: 18
                        tip: qsTrId("removeTv")
                        onClicked: sheet.closeWith("remove", row.modelData.id)
                    }
                }
            }
        }
    }
}
