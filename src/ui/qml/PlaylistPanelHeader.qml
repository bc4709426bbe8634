import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The playlist card's header: title, count badge, autoplay chip, add, add-folder and clear
// buttons.
Item {
    id: header

    required property PlaylistPanelModel model
    signal addRequested()
    signal addFolderRequested()

    implicitHeight: 56

    // The row with every text in full; when it does not fit, the chip and the Add button
    // drop their texts first (their tooltips keep them), so the title is never pushed out.
    TextMetrics { id: autoplayText; font.pixelSize: 13; text: qsTrId("autoplay") }
    TextMetrics { id: addText; font.bold: true; text: header.model.busy ? qsTrId("importingVideoShort") : qsTrId("add") }
    TextMetrics { id: titleText; font.bold: true; font.pixelSize: 16; text: qsTrId("myVideos") }
    readonly property real fullWidth: 16 + titleText.advanceWidth + 8
        + (header.model.countBadgeShown ? 30 : 0)
        + (header.model.autoplayChipShown ? autoplayText.advanceWidth + 52 + 8 : 0)
        + addText.advanceWidth + 26 + 22 + 8 + 48
        + (header.model.count > 0 ? 48 : 0) + 8
    readonly property bool iconsOnly: fullWidth > width

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 8

        Label {
            objectName: "myVideos"
            text: qsTrId("myVideos")
            font.bold: true
            font.pixelSize: 16
            color: AppTheme.primaryText
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            // Its full width while the row has room (the gap gives way first), and never
            // squeezed to nothing by the buttons beside it.
            Layout.preferredWidth: implicitWidth
            Layout.minimumWidth: Math.min(implicitWidth, 96)
        }
        Rectangle {
            objectName: "countBadge"
            visible: header.model.countBadgeShown
            radius: height / 2
            color: Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.16)
            implicitHeight: 22
            implicitWidth: Math.max(22, countText.implicitWidth + 12)
            Label {
                id: countText
                anchors.centerIn: parent
                text: header.model.count
                color: AppTheme.accent
                font.bold: true
                font.pixelSize: 12
            }
        }
        Item { Layout.fillWidth: true }
        AbstractButton {
            id: autoplay
            objectName: "autoplayChip"
            visible: header.model.autoplayChipShown
            focusPolicy: Qt.StrongFocus
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            implicitHeight: 32
            implicitWidth: autoplayRow.implicitWidth + 20
            ToolTip.visible: hovered || visualFocus
            ToolTip.delay: 600
            ToolTip.text: header.iconsOnly ? qsTrId("autoplay") + " — " + qsTrId("autoplayTooltip")
                                           : qsTrId("autoplayTooltip")
            Accessible.name: qsTrId("autoplay")
            checkable: true
            checked: header.model.autoplay
            onClicked: header.model.toggleAutoplay()
            readonly property color tone: header.model.autoplay ? AppTheme.accent : AppTheme.secondaryText
            background: Rectangle {
                radius: 10
                color: header.model.autoplay ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.14)
                                             : AppTheme.raisedSurface
                border.width: autoplay.visualFocus ? 2 : 1
                border.color: header.model.autoplay || autoplay.visualFocus
                              ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, autoplay.visualFocus ? 1 : 0.45)
                              : AppTheme.outline
            }
            contentItem: RowLayout {
                id: autoplayRow
                spacing: 6
                AppIcon { name: "repeat"; size: 16; color: autoplay.tone; Layout.leftMargin: 10; Layout.rightMargin: header.iconsOnly ? 10 : 0 }
                Label { visible: !header.iconsOnly; text: qsTrId("autoplay"); color: autoplay.tone; font.pixelSize: 13; Layout.rightMargin: 10 }
            }
        }
        Button {
            objectName: "addButton"
            flat: false
            enabled: !header.model.busy
            Material.background: "transparent"
            leftPadding: 12
            rightPadding: header.iconsOnly ? 12 : 14
            implicitHeight: 40
            Accessible.name: qsTrId("add")
            ToolTip.visible: header.iconsOnly && (hovered || visualFocus)
            ToolTip.delay: 600
            ToolTip.text: header.model.busy ? qsTrId("importingVideoShort") : qsTrId("add")
            topInset: 2
            bottomInset: 2
            background: Rectangle {
                radius: 12
                color: "transparent"
                border.width: parent.visualFocus ? 2 : 1
                border.color: parent.visualFocus ? AppTheme.accent : AppTheme.outline
            }
            contentItem: RowLayout {
                spacing: 6
                BusyIndicator {
                    visible: header.model.busy
                    running: visible
                    padding: 0
                    Layout.preferredWidth: 13
                    Layout.preferredHeight: 13
                }
                AppIcon { visible: !header.model.busy; name: "plus"; size: 16; color: AppTheme.primaryText }
                Label {
                    visible: !header.iconsOnly
                    text: header.model.busy ? qsTrId("importingVideoShort") : qsTrId("add")
                    color: header.model.busy ? AppTheme.secondaryText : AppTheme.primaryText
                    font.bold: true
                }
            }
            onClicked: header.addRequested()
        }
        IconButton {
            objectName: "addFolderButton"
            enabled: !header.model.busy
            iconName: "folder"
            tip: qsTrId("addFolder")
            onClicked: header.addFolderRequested()
        }
        IconButton {
            objectName: "clearButton"
            visible: header.model.count > 0
            iconName: "delete"
            tip: qsTrId("clearList")
            onClicked: header.model.clear()
        }
    }
}
