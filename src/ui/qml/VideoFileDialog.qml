import QtQuick
import QtQuick.Dialogs

// The picker of video files of the playlist panel. Made the first time the picker opens, so
// that the window starts without Qt Quick's dialog module.
FileDialog {
    required property Item panel

    objectName: "videoDialog"
    parentWindow: panel.Window.window
    fileMode: FileDialog.OpenFiles
    nameFilters: panel.model.videoNameFilters
    onAccepted: panel.model.finishPicking(selectedFiles)
    onRejected: panel.model.finishPicking([])
}
