import QtQuick
import QtQuick.Dialogs

// The picker of a folder of videos of the playlist panel (a folder stands for the videos under
// it). Made the first time it opens, like VideoFileDialog.
FolderDialog {
    required property Item panel

    objectName: "folderDialog"
    parentWindow: panel.Window.window
    onAccepted: panel.model.finishPicking([selectedFolder])
    onRejected: panel.model.finishPicking([])
}
