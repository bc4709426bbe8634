import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivane

// Stands where the home screen goes: the program's name and its welcome texts.
Item {
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 12

        Label {
            objectName: "title"
            text: "Lumivane"
            font.pixelSize: 28
            font.bold: true
            color: AppTheme.accent
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "myVideos"
            text: qsTrId("myVideos")
            font.pixelSize: 18
            color: AppTheme.primaryText
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "dropVideos"
            text: qsTrId("dropVideosDesktop")
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: AppTheme.secondaryText
            Layout.fillWidth: true
        }
    }
}
