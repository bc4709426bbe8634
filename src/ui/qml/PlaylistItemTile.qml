import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// One playlist row: play or equaliser mark, cleaned title, details, the "ST" chip that opens
// the track picker, and the remove button. Emphasis shows the playing and the chosen item.
ItemDelegate {
    id: tile

    // The row's roles (id, title, details, chipLook, isSelected, isActive, watched,
    // unavailable), kept up to date in place by the list model.
    required property var model
    readonly property var row: model
    required property int index
    signal openTracks(string itemId)
    signal removeRequested(string itemId)

    readonly property bool emphasised: row.isActive || row.isSelected
    readonly property color tint: AppTheme.accent
    // A row that cannot be cast now (its file not found, or not a video) is drawn dimmed; its
    // details line says why, and it can still be removed.
    readonly property real contentOpacity: row.unavailable ? 0.45 : 1

    objectName: "playlistTile_" + index
    // Reached with Tab; a tap casts without taking the focus, so Space still plays and pauses.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    implicitHeight: 60
    padding: 10
    Accessible.name: row.title

    background: Rectangle {
        radius: 13
        // How far the video was watched when its last cast was left off: a thin line along
        // the bottom of the row, in the accent.
        Rectangle {
            objectName: "tileWatched"
            visible: tile.row.watched > 0
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.leftMargin: 10
            anchors.bottomMargin: 3
            height: 3
            radius: 1.5
            width: (parent.width - 20) * Math.min(1, tile.row.watched)
            color: tile.tint
            opacity: 0.8
        }
        color: tile.row.isActive ? Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 0.12)
             : tile.row.isSelected ? Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 0.08)
             : Qt.rgba(0.122, 0.149, 0.2, tile.hovered ? 1 : 0.7)
        border.width: tile.visualFocus ? 2 : tile.row.isActive ? 1.4 : tile.row.isSelected ? 1 : 0
        border.color: tile.visualFocus || tile.row.isActive ? tile.tint
                    : Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 0.5)
    }

    contentItem: RowLayout {
        spacing: 10
        Rectangle {
            opacity: tile.contentOpacity
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            radius: 8
            clip: true
            color: tile.emphasised ? Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 0.16) : AppTheme.surface
            // The video's picture, under the mark while the item plays or is chosen; the
            // mark alone while there is no picture (or it cannot be read).
            Image {
                id: thumbnail
                objectName: "tileThumbnail"
                anchors.fill: parent
                source: tile.row.thumbnailUrl
                sourceSize: Qt.size(64, 64)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: true
                visible: status === Image.Ready
                opacity: tile.emphasised ? 0.45 : 1
            }
            AppIcon {
                anchors.centerIn: parent
                size: 18
                visible: !thumbnail.visible || tile.emphasised
                name: tile.row.isActive ? "equalizer" : "play"
                color: tile.emphasised ? tile.tint : AppTheme.secondaryText
            }
        }
        ColumnLayout {
            objectName: "tileText"
            opacity: tile.contentOpacity
            spacing: 2
            Layout.fillWidth: true
            Label {
                objectName: "tileTitle"
                text: tile.row.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.bold: tile.emphasised
                color: tile.emphasised ? tile.tint : AppTheme.primaryText
                // Set, so that mirroring puts it on the reading side of the window, whatever
                // the direction of the title's own text.
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
            Label {
                objectName: "tileDetails"
                text: tile.row.details
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: AppTheme.secondaryText
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
        }
        // The "ST" chip: accent with a chosen subtitle, outlined when there is something to
        // choose, bare otherwise.
        AbstractButton {
            id: chip
            objectName: "tracksChip"
            focusPolicy: Qt.StrongFocus
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            implicitWidth: 36
            implicitHeight: 26
            ToolTip.visible: hovered || visualFocus
            ToolTip.delay: 600
            ToolTip.text: qsTrId("audioAndSubtitles")
            Accessible.name: ToolTip.text
            onClicked: tile.openTracks(tile.row.id)
            background: Rectangle {
                radius: 8
                color: tile.row.chipLook === 2 ? Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 0.16)
                     : tile.row.chipLook === 1 ? AppTheme.surface : "transparent"
                border.width: chip.visualFocus ? 2 : tile.row.chipLook === 0 ? 0 : 1
                border.color: chip.visualFocus || tile.row.chipLook === 2
                              ? Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, chip.visualFocus ? 1 : 0.6)
                              : AppTheme.outline
            }
            contentItem: Label {
                text: "ST"
                font.bold: true
                font.pixelSize: 11
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: tile.row.chipLook === 2 ? tile.tint : AppTheme.secondaryText
            }
        }
        IconButton {
            objectName: "removeButton"
            iconName: "close"
            iconSize: 18
            tip: qsTrId("removeFromList")
            onClicked: tile.removeRequested(tile.row.id)
        }
    }
}
