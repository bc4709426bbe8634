import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Window
import Lumivane

// The audio and subtitle choice of one playlist item, read from its current version.
BottomSheet {
    id: sheet

    property alias itemId: picker.itemId
    readonly property TrackPickerModel model: TrackPickerModel { id: picker }

    function showFor(id) {
        itemId = id
        open()
    }

    objectName: "trackPickerSheet"
    cornerRadius: 18

    component Chip: AbstractButton {
        id: chip
        property bool selected
        focusPolicy: Qt.StrongFocus
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        implicitHeight: 32
        implicitWidth: chipLabel.implicitWidth + 24
        background: Rectangle {
            radius: 10
            color: chip.selected ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.20) : AppTheme.raisedSurface
            border.width: chip.visualFocus ? 2 : 1
            border.color: chip.selected || chip.visualFocus ? AppTheme.accent : AppTheme.outline
        }
        contentItem: Label {
            id: chipLabel
            text: chip.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: chip.selected ? AppTheme.accent : AppTheme.primaryText
        }
    }

    FileDialog {
        id: subtitleDialog
        objectName: "subtitleDialog"
        // The sheet's content knows the window once the sheet is shown.
        parentWindow: content.Window.window
        fileMode: FileDialog.OpenFile
        nameFilters: picker.subtitleNameFilters
        onAccepted: picker.attachSubtitle(selectedFile)
    }

    ColumnLayout {
        id: content
        width: parent.width
        spacing: 10
        visible: picker.exists

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            AppIcon { name: "subtitles"; size: 22; color: AppTheme.accent }
            Label {
                text: qsTrId("languageAndSubtitles")
                font.bold: true
                font.pixelSize: 17
                color: AppTheme.primaryText
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            IconButton { objectName: "closeTracksButton"; iconName: "close"; onClicked: sheet.close() }
        }
        Label {
            text: picker.rawTitle
            color: AppTheme.secondaryText
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
        }
        Rectangle { color: AppTheme.outline; implicitHeight: 1; Layout.fillWidth: true }
        Label { text: qsTrId("audioLanguage"); font.bold: true; color: AppTheme.primaryText }
        Label {
            visible: picker.audioChips.length === 0
            text: qsTrId("originalVideoLanguage")
            color: AppTheme.secondaryText
        }
        Flow {
            objectName: "audioChips"
            spacing: 8
            Layout.fillWidth: true
            Repeater {
                model: picker.audioChips
                Chip {
                    required property var modelData
                    text: modelData.label
                    selected: modelData.selected
                    onClicked: picker.selectAudio(modelData.id)
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            Label { text: qsTrId("subtitles"); font.bold: true; color: AppTheme.primaryText; Layout.fillWidth: true }
            Button {
                objectName: "addSubtitleButton"
                flat: true
                contentItem: RowLayout {
                    spacing: 6
                    AppIcon { name: "plus"; size: 16; color: AppTheme.accent }
                    Label { text: qsTrId("addSubtitleFile"); color: AppTheme.accent; font.bold: true }
                }
                background: Rectangle { radius: 12; color: "transparent"; border.color: AppTheme.outline; border.width: parent.visualFocus ? 2 : 1 }
                onClicked: subtitleDialog.open()
            }
        }
        Flow {
            objectName: "subtitleChips"
            spacing: 8
            Layout.fillWidth: true
            Repeater {
                model: picker.subtitleChips
                Chip {
                    required property var modelData
                    text: modelData.label
                    selected: modelData.selected
                    onClicked: picker.selectSubtitle(modelData.id)
                }
            }
        }
        SwitchDelegate {
            id: burnIn
            objectName: "burnInSwitch"
            // Also places the switch at the end of the row.
            text: qsTrId("burnInSubtitlesTitle")
            enabled: picker.burnInEnabled
            checked: picker.burnInChecked
            Layout.fillWidth: true
            Material.accent: AppTheme.accent
            contentItem: ColumnLayout {
                spacing: 2
                Label { text: qsTrId("burnInSubtitlesTitle"); color: AppTheme.primaryText; wrapMode: Text.WordWrap; Layout.fillWidth: true; Layout.rightMargin: burnIn.indicator.width + 8 }
                Label { text: picker.burnInSubtitle; color: AppTheme.secondaryText; font.pixelSize: 12; wrapMode: Text.WordWrap; Layout.fillWidth: true; Layout.rightMargin: burnIn.indicator.width + 8 }
            }
            // The theme's switch: an on-accent thumb on the accent track when on, a
            // secondary-text thumb on the raised surface when off.
            indicator: Rectangle {
                objectName: "burnInTrack"
                implicitWidth: 44
                implicitHeight: 24
                x: burnIn.mirrored ? burnIn.leftPadding : burnIn.width - width - burnIn.rightPadding
                y: (burnIn.height - height) / 2
                radius: height / 2
                opacity: burnIn.enabled ? 1 : 0.38
                color: burnIn.checked ? AppTheme.accent : AppTheme.raisedSurface
                border.width: burnIn.checked ? 0 : 1
                border.color: AppTheme.outline
                Rectangle {
                    objectName: "burnInThumb"
                    width: 18
                    height: 18
                    radius: 9
                    y: 3
                    x: burnIn.checked !== burnIn.mirrored ? parent.width - width - 3 : 3
                    color: burnIn.checked ? AppTheme.accentForeground : AppTheme.secondaryText
                    Behavior on x { NumberAnimation { duration: 120 } }
                }
            }
            onToggled: picker.setBurnIn(checked)
        }
    }
}
