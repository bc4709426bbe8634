import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// What an empty playlist shows: an invitation to drop videos or choose them.
Flickable {
    id: zone

    property bool dragging: false
    signal chooseRequested()

    objectName: "emptyDropZone"
    clip: true
    contentHeight: Math.max(height, column.implicitHeight + 32)
    boundsBehavior: Flickable.StopAtBounds

    ColumnLayout {
        id: column
        width: Math.min(zone.width - 48, 420)
        x: (zone.width - width) / 2
        y: Math.max(16, (zone.height - implicitHeight) / 2)
        spacing: 10

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 52; height: 52; radius: 26
            color: Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.12)
            AppIcon {
                anchors.centerIn: parent
                size: 26
                name: "movie"
                color: Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, zone.dragging ? 1 : 0.85)
            }
        }
        Label {
            text: qsTrId("addMovieOrVideo")
            font.bold: true
            font.pixelSize: 16
            color: AppTheme.primaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "dropVideos"
            text: qsTrId("dropVideosDesktop")
            color: AppTheme.secondaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Button {
            objectName: "chooseVideoButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            leftPadding: 16
            rightPadding: 18
            background: Rectangle {
                radius: 12
                color: "transparent"
                border.width: parent.visualFocus ? 2 : 1
                border.color: parent.visualFocus ? AppTheme.accent : AppTheme.outline
            }
            contentItem: RowLayout {
                spacing: 8
                AppIcon { name: "folder"; size: 18; color: AppTheme.primaryText }
                Label { text: qsTrId("chooseVideo"); color: AppTheme.primaryText; font.bold: true }
            }
            onClicked: zone.chooseRequested()
        }
    }
}
