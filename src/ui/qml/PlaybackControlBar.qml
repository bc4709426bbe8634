import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The remote control under the playlist: banners, what plays where, the transport buttons,
// the position slider and the volume. It takes no space while there is nothing to control.
Rectangle {
    id: bar

    readonly property PlaybackControlBarModel model: PlaybackControlBarModel { barWidth: bar.width }
    // A short window: less padding, and the stacked layout's rows closer together.
    property bool tight: false

    objectName: "playbackControlBar"
    visible: model.shown
    implicitHeight: visible ? content.implicitHeight + 2 * content.anchors.margins : 0
    radius: 18
    color: AppTheme.raisedSurface
    border.width: 1
    border.color: model.playing ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.6)
                                : AppTheme.outline

    component Tint: Rectangle {
        property color tone
        radius: 10
        color: Qt.rgba(tone.r, tone.g, tone.b, 0.14)
        border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.45)
        implicitHeight: bannerRow.implicitHeight + 16
        Layout.fillWidth: true
        property alias icon: bannerIcon.name
        property alias text: bannerText.text
        RowLayout {
            id: bannerRow
            anchors.fill: parent
            anchors.margins: 8
            spacing: 8
            AppIcon { id: bannerIcon; size: 18; color: parent.parent.tone; Layout.alignment: Qt.AlignTop }
            Label {
                id: bannerText
                color: parent.parent.tone
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
        }
    }

    component TitleBlock: ColumnLayout {
        spacing: 2
        Label {
            objectName: "barTitle"
            text: bar.model.title
            font.bold: true
            font.pixelSize: 15
            color: AppTheme.primaryText
            elide: Text.ElideRight
            maximumLineCount: 1
            // Set, so that mirroring puts it on the reading side of the window.
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            BusyIndicator {
                visible: bar.model.statusBusy
                running: visible
                // Material pads its ring by 6 px on each side: without this a 16 px spinner
                // is a 4 px dot.
                padding: 0
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }
            Label {
                objectName: "barStatus"
                text: bar.model.statusText
                color: bar.model.playing ? AppTheme.success : AppTheme.secondaryText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
            Rectangle {
                visible: bar.model.compatibilityBadgeShown
                radius: 8
                color: Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.16)
                implicitWidth: badgeText.implicitWidth + 12
                implicitHeight: badgeText.implicitHeight + 4
                Label {
                    id: badgeText
                    anchors.centerIn: parent
                    text: qsTrId("compatibilityModeBadge")
                    color: AppTheme.accent
                    font.pixelSize: 11
                }
            }
        }
    }

    component Transport: RowLayout {
        spacing: 4
        IconButton {
            objectName: "previousButton"
            visible: bar.model.previousNextShown
            enabled: bar.model.canControl
            iconName: "previous"
            iconColor: AppTheme.primaryText
            tip: qsTrId("previousVideo")
            onClicked: bar.model.playPrevious()
        }
        RoundButton {
            objectName: "playPauseButton"
            enabled: bar.model.canControl
            implicitWidth: bar.tight ? 42 : 48
            implicitHeight: bar.tight ? 42 : 48
            highlighted: true
            Material.accent: AppTheme.accent
            Accessible.name: bar.model.playing ? "Pause" : "Play"
            contentItem: Item {
                AppIcon {
                    anchors.centerIn: parent
                    size: 24
                    name: bar.model.playing ? "pause" : "play"
                    color: AppTheme.accentForeground
                }
            }
            onClicked: bar.model.togglePlayPause()
        }
        IconButton {
            objectName: "stopButton"
            enabled: bar.model.active
            iconName: "stop"
            iconColor: AppTheme.primaryText
            tip: qsTrId("stopOnTv")
            onClicked: bar.model.stop()
        }
        IconButton {
            objectName: "nextButton"
            visible: bar.model.previousNextShown
            enabled: bar.model.canControl
            iconName: "next"
            iconColor: AppTheme.primaryText
            tip: qsTrId("nextVideo")
            onClicked: bar.model.playNext()
        }
    }

    component Position: RowLayout {
        spacing: 8
        Label { text: bar.model.positionText; color: AppTheme.secondaryText; font.pixelSize: 12 }
        Slider {
            objectName: "positionSlider"
            implicitHeight: bar.tight ? 24 : 30
            from: 0
            to: bar.model.sliderMax
            value: bar.model.shownPositionMs
            enabled: bar.model.sliderEnabled
            Layout.fillWidth: true
            onMoved: bar.model.dragPosition(value)
            onPressedChanged: if (!pressed) bar.model.endDrag()
        }
        Label { text: bar.model.durationText; color: AppTheme.secondaryText; font.pixelSize: 12 }
    }

    component Volume: RowLayout {
        property bool fill: false
        spacing: 2
        IconButton {
            objectName: "muteButton"
            implicitHeight: 32
            enabled: bar.model.hasReceiver
            iconName: bar.model.volumeIcon === "muted" ? "volumeMuted"
                    : bar.model.volumeIcon === "high" ? "volumeHigh" : "volumeLow"
            iconColor: bar.model.volumeIcon === "muted" ? AppTheme.error : AppTheme.secondaryText
            onClicked: bar.model.toggleMute()
        }
        Slider {
            objectName: "volumeSlider"
            implicitHeight: bar.tight ? 24 : 30
            from: 0
            to: 1
            value: bar.model.volume
            enabled: bar.model.hasReceiver
            Layout.preferredWidth: parent.fill ? -1 : 90
            Layout.fillWidth: parent.fill
            onMoved: bar.model.setVolume(value)
        }
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: bar.tight ? 8 : 12
        spacing: bar.tight ? 4 : 8

        Tint {
            objectName: "errorBanner"
            visible: bar.model.errorShown
            tone: AppTheme.error
            icon: "info"
            text: bar.model.errorText
        }
        Tint {
            objectName: "preparationBanner"
            visible: bar.model.preparationShown && bar.model.preparationText.length > 0
            tone: AppTheme.accent
            icon: bar.model.compatibilityBanner ? "wand" : "tune"
            text: bar.model.preparationText
        }
        ProgressBar {
            objectName: "preparationProgress"
            visible: bar.model.preparationShown
            indeterminate: true
            Layout.fillWidth: true
            Layout.preferredHeight: 3
            Material.accent: AppTheme.accent
        }

        // Wide: title and transport side by side, then position and volume on one row.
        RowLayout {
            visible: !bar.model.narrow
            spacing: 12
            Layout.fillWidth: true
            TitleBlock { Layout.fillWidth: true }
            Transport {}
        }
        RowLayout {
            visible: !bar.model.narrow && bar.model.active
            spacing: 12
            Layout.fillWidth: true
            Position { Layout.fillWidth: true }
            Volume {}
        }

        // Narrow: everything stacked, the transport centred.
        ColumnLayout {
            objectName: "narrowLayout"
            visible: bar.model.narrow
            spacing: 2
            Layout.fillWidth: true
            TitleBlock { Layout.fillWidth: true }
            Transport { Layout.alignment: Qt.AlignHCenter }
            Position { visible: bar.model.active; Layout.fillWidth: true }
            Volume { visible: bar.model.active; fill: true; Layout.fillWidth: true }
        }
    }
}
