import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The settings page: appearance, the local server, the selected TV, the selected video and
// the legal pages. Pushed over the home screen; Back or Escape returns.
Page {
    id: page

    readonly property AdvancedInfoModel model: AdvancedInfoModel {}
    required property ReceiverSelectorModel receivers
    signal messageShown(string text)
    signal addByIpRequested()
    signal removeRequested(string receiverId)

    objectName: "advancedInfoPage"
    background: Rectangle { color: AppTheme.background }
    focus: true
    Keys.onEscapePressed: StackView.view.pop()
    Keys.onBackPressed: StackView.view.pop()

    Connections {
        target: page.model
        function onMessage(text) { page.messageShown(text) }
    }

    header: ToolBar {
        Material.background: AppTheme.background
        Material.elevation: 0
        implicitHeight: 56
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 6
            spacing: 8
            IconButton {
                objectName: "backButton"
                iconName: "back"
                iconColor: AppTheme.primaryText
                tip: qsTr("Back")
                onClicked: page.StackView.view.pop()
            }
            Label {
                text: qsTrId("advancedInfo")
                font.bold: true
                font.pixelSize: 18
                color: AppTheme.primaryText
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
        }
    }

    component SectionHeader: Label {
        font.pixelSize: 12
        font.bold: true
        font.letterSpacing: 0.6
        font.capitalization: Font.AllUppercase
        color: AppTheme.secondaryText
        Layout.leftMargin: 4
        Layout.topMargin: 20
    }
    component SettingsCard: Rectangle {
        default property alias rows: cardColumn.data
        radius: 14
        color: AppTheme.surface
        border.color: AppTheme.outline
        implicitHeight: cardColumn.implicitHeight
        Layout.fillWidth: true
        ColumnLayout {
            id: cardColumn
            width: parent.width
            spacing: 0
        }
    }
    component Divider: Rectangle { color: AppTheme.outline; implicitHeight: 1; Layout.fillWidth: true }
    component InfoTile: Item {
        id: tile
        property string icon
        property color iconColor: AppTheme.accent
        property string label
        property string value
        property color valueColor: AppTheme.primaryText
        default property alias trailing: trailingSlot.data
        implicitHeight: Math.max(60, tileRow.implicitHeight + 20)
        Layout.fillWidth: true
        RowLayout {
            id: tileRow
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            spacing: 14
            AppIcon { name: tile.icon; size: 22; color: tile.iconColor }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                // Alignments set, so that mirroring puts the texts (an address, a TV's name)
                // on the reading side of the window, whatever their own direction.
                Label { text: tile.label; color: AppTheme.secondaryText; font.pixelSize: 12; elide: Text.ElideRight; horizontalAlignment: Text.AlignLeft; Layout.fillWidth: true }
                Label { objectName: "tileValue"; text: tile.value; color: tile.valueColor; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight; horizontalAlignment: Text.AlignLeft; Layout.fillWidth: true }
            }
            Row { id: trailingSlot }
        }
    }
    component ActionTile: ItemDelegate {
        id: action
        property string glyph
        property string label
        implicitHeight: 52
        Layout.fillWidth: true
        focusPolicy: Qt.StrongFocus
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        background: Rectangle { color: action.down || action.hovered ? AppTheme.raisedSurface : "transparent"; radius: 14; border.width: action.visualFocus ? 2 : 0; border.color: AppTheme.accent }
        contentItem: RowLayout {
            spacing: 14
            AppIcon { name: action.glyph; size: 20; color: AppTheme.accent; Layout.leftMargin: 4 }
            Label { text: action.label; color: AppTheme.primaryText; elide: Text.ElideRight; horizontalAlignment: Text.AlignLeft; Layout.fillWidth: true }
            AppIcon { name: "chevron"; size: 18; color: AppTheme.secondaryText }
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: sections.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: sections
            width: Math.min(page.width - 32, 640)
            x: (page.width - width) / 2
            spacing: 8

            SectionHeader { text: qsTrId("appearance"); Layout.topMargin: 8 }
            SettingsCard {
                Label { text: qsTrId("accentColor"); color: AppTheme.primaryText; Layout.margins: 16; Layout.bottomMargin: 4 }
                Flow {
                    objectName: "paletteChoices"
                    spacing: 8
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 16
                    Repeater {
                        model: page.model.palettes
                        AbstractButton {
                            id: choice
                            required property var modelData
                            required property int index
                            objectName: "palette_" + index
                            focusPolicy: Qt.StrongFocus
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                            implicitHeight: 36
                            implicitWidth: choiceRow.implicitWidth + 24
                            Accessible.name: modelData.label
                            onClicked: page.model.selectPalette(index)
                            background: Rectangle {
                                radius: 12
                                color: choice.modelData.selected ? Qt.rgba(choice.modelData.accent.r, choice.modelData.accent.g, choice.modelData.accent.b, 0.16) : AppTheme.raisedSurface
                                border.width: choice.visualFocus ? 2 : choice.modelData.selected ? 1.6 : 1
                                border.color: choice.modelData.selected || choice.visualFocus ? choice.modelData.accent : AppTheme.outline
                                Behavior on color { ColorAnimation { duration: 160 } }
                                Behavior on border.color { ColorAnimation { duration: 160 } }
                            }
                            contentItem: Row {
                                id: choiceRow
                                spacing: 8
                                leftPadding: 12
                                Rectangle {
                                    width: 18; height: 18; radius: 9
                                    anchors.verticalCenter: parent.verticalCenter
                                    color: choice.modelData.accent
                                    AppIcon { anchors.centerIn: parent; size: 14; name: "check"; color: choice.modelData.onAccent; visible: choice.modelData.selected }
                                }
                                Label {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: choice.modelData.label
                                    font.bold: choice.modelData.selected
                                    color: AppTheme.primaryText
                                }
                            }
                        }
                    }
                }
                Divider {}
                RowLayout {
                    spacing: 14
                    Layout.fillWidth: true
                    Layout.margins: 12
                    Layout.leftMargin: 16
                    AppIcon { name: "globe"; size: 22; color: AppTheme.accent }
                    Label { text: qsTrId("language"); color: AppTheme.primaryText; Layout.fillWidth: true; elide: Text.ElideRight }
                    ComboBox {
                        objectName: "languageBox"
                        // Drop-downs sit on the raised surface, like chips and pills.
                        Material.background: AppTheme.raisedSurface
                        id: languageBox
                        model: page.model.languageLabels
                        currentIndex: page.model.languageIndex
                        implicitWidth: 200
                        // The list opens in the window's overlay, outside the frame's
                        // mirroring: its entries take the reading direction themselves.
                        delegate: ItemDelegate {
                            required property string modelData
                            required property int index
                            width: ListView.view ? ListView.view.width : implicitWidth
                            highlighted: languageBox.highlightedIndex === index
                            contentItem: Label {
                                text: modelData
                                elide: Text.ElideRight
                                color: languageBox.currentIndex === index ? AppTheme.accent : AppTheme.primaryText
                                horizontalAlignment: Text.AlignLeft
                                LayoutMirroring.enabled: AppFrameModel.rightToLeft
                            }
                        }
                        onActivated: (index) => page.model.selectLanguage(index)
                    }
                }
            }

            SectionHeader { text: qsTrId("localServerWifi") }
            SettingsCard {
                InfoTile {
                    objectName: "serverTile"
                    icon: page.model.serverState === "failed" ? "error" : "server"
                    iconColor: page.model.serverState === "failed" ? AppTheme.error
                             : page.model.serverState === "running" ? AppTheme.success
                             : page.model.serverState === "stopped" ? AppTheme.warning : AppTheme.accent
                    label: page.model.serverLabel
                    value: page.model.serverValue
                    valueColor: page.model.serverState === "running" ? AppTheme.success
                              : page.model.serverState === "stopped" ? AppTheme.warning : AppTheme.primaryText
                    IconButton {
                        objectName: "copyAddressButton"
                        visible: page.model.canCopyAddress
                        iconName: "copy"
                        tip: qsTrId("copyAddress")
                        onClicked: page.model.copyAddress()
                    }
                }
                Divider {}
                InfoTile {
                    objectName: "receiverTile"
                    icon: "tv"
                    iconColor: page.model.hasReceiver ? AppTheme.accent : AppTheme.secondaryText
                    label: qsTrId("selectedTv")
                    value: page.model.receiverValue
                    valueColor: page.model.hasReceiver ? AppTheme.primaryText : AppTheme.secondaryText
                    IconButton {
                        objectName: "removeSelectedTvButton"
                        visible: page.model.canRemoveReceiver
                        iconName: "delete"
                        iconColor: AppTheme.error
                        tip: qsTrId("removeTv")
                        onClicked: page.removeRequested(page.model.selectedReceiverId)
                    }
                }
                Divider {}
                ActionTile {
                    objectName: "addTvByIpTile"
                    glyph: "link"
                    label: qsTrId("addTvByIp")
                    onClicked: page.addByIpRequested()
                }
            }

            SectionHeader { text: qsTrId("selectedVideo") }
            SettingsCard {
                InfoTile {
                    visible: !page.model.hasActiveItem
                    icon: "movie"
                    iconColor: AppTheme.secondaryText
                    label: qsTrId("selectedVideo")
                    value: qsTrId("noVideoInList")
                    valueColor: AppTheme.secondaryText
                }
                InfoTile {
                    objectName: "streamingModeTile"
                    visible: page.model.hasActiveItem
                    icon: "play"
                    label: qsTrId("streamingMode")
                    value: page.model.streamingModeLabel
                    valueColor: AppTheme.accent
                }
                Divider { visible: page.model.planForTvShown }
                InfoTile {
                    objectName: "planForTvTile"
                    visible: page.model.planForTvShown
                    icon: "tv"
                    iconColor: AppTheme.secondaryText
                    label: qsTrId("planForTv")
                    value: page.model.planForTvText
                }
                Divider { visible: page.model.codecsShown }
                InfoTile {
                    visible: page.model.codecsShown
                    icon: "chip"
                    iconColor: AppTheme.secondaryText
                    label: qsTrId("codecs")
                    value: page.model.codecsText
                }
            }

            SectionHeader { text: qsTrId("legalAndPrivacy") }
            SettingsCard {
                ActionTile { objectName: "privacyTile"; glyph: "info"; label: qsTrId("privacyPolicy"); onClicked: page.model.openLegalPage("privacy") }
                Divider {}
                ActionTile { glyph: "info"; label: qsTrId("termsOfService"); onClicked: page.model.openLegalPage("terms") }
                Divider {}
                ActionTile { glyph: "info"; label: qsTrId("legalNotice"); onClicked: page.model.openLegalPage("legal") }
            }
        }
    }
}
