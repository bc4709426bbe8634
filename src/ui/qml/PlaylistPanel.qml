import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Window
import Lumivane

// The playlist card: header, import banner, the rows (or the empty drop zone), and the drop
// target for files dragged from the desktop with its overlay.
Rectangle {
    id: panel

    readonly property PlaylistPanelModel model: PlaylistPanelModel {}
    signal messageShown(string text)
    signal tracksRequested(string itemId)

    function pickVideoFiles() {
        if (!model.beginPicking())
            return
        const dialog = dialogMade("videoDialog", "VideoFileDialog.qml")
        if (dialog)
            dialog.open()
        // A dialog the platform could not show reports nothing: the button must not stay busy.
        if (!dialog || !dialog.visible)
            model.finishPicking([])
    }

    function pickVideoFolder() {
        if (!model.beginPicking())
            return
        const dialog = dialogMade("folderDialog", "VideoFolderDialog.qml")
        if (dialog)
            dialog.open()
        if (!dialog || !dialog.visible)
            model.finishPicking([])
    }

    objectName: "playlistPanel"
    // The card of a short window (the smallest is 420 px high) keeps two whole rows in view.
    readonly property bool cramped: height < 240
    radius: 16
    color: AppTheme.surface
    border.width: model.dragging ? 2 : 1
    border.color: model.dragging ? AppTheme.accent : AppTheme.outline

    Connections {
        target: panel.model
        function onMessage(text) { panel.messageShown(text) }
    }

    // Back on screen (shown from the tray, restored, brought to the front): the files are
    // looked for again, so that a disk plugged back in makes its rows castable.
    readonly property bool windowActive: Window.active
    onWindowActiveChanged: if (windowActive) model.recheckFiles()

    // Ctrl+O opens the picker from anywhere in the window.
    Shortcut {
        sequences: [StandardKey.Open]
        context: Qt.WindowShortcut
        onActivated: panel.pickVideoFiles()
    }

    // The pickers (VideoFileDialog.qml, VideoFolderDialog.qml) are made on their first use and
    // loaded by their address, so that neither they nor Qt Quick's dialog module are loaded
    // with the panel.
    property var dialogs: ({})
    function dialogMade(name, file) {
        if (!dialogs[name])
            dialogs[name] = Qt.createComponent(file).createObject(panel, { panel: panel })
        return dialogs[name]
    }


    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 1
        spacing: 0

        PlaylistPanelHeader {
            model: panel.model
            onAddRequested: panel.pickVideoFiles()
            onAddFolderRequested: panel.pickVideoFolder()
            Layout.fillWidth: true
            Layout.preferredHeight: panel.cramped ? 48 : implicitHeight
        }

        // Chosen files are being added.
        Rectangle {
            objectName: "importBanner"
            visible: panel.model.importing
            color: Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.10)
            implicitHeight: importColumn.implicitHeight
            Layout.fillWidth: true
            ColumnLayout {
                id: importColumn
                width: parent.width
                spacing: 0
                ProgressBar {
                    indeterminate: true
                    Layout.fillWidth: true
                    Layout.preferredHeight: 2.5
                    Material.accent: AppTheme.accent
                }
                RowLayout {
                    spacing: 8
                    Layout.margins: 10
                    BusyIndicator { running: true; padding: 0; Layout.preferredWidth: 18; Layout.preferredHeight: 18 }
                    Label {
                        text: qsTrId("importingVideoBanner")
                        color: AppTheme.accent
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                }
            }
        }

        Rectangle { color: AppTheme.outline; implicitHeight: 1; Layout.fillWidth: true }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: panel.model.loading
                running: visible
            }
            EmptyDropZone {
                anchors.fill: parent
                visible: !panel.model.loading && panel.model.count === 0
                dragging: panel.model.dragging
                onChooseRequested: panel.pickVideoFiles()
            }
            ListView {
                id: list
                objectName: "playlistList"
                property int dragFrom: -1
                property int dropTarget: -1
                anchors.fill: parent
                anchors.margins: panel.cramped ? 6 : 8
                visible: !panel.model.loading && panel.model.count > 0
                // A row picked up by a long press moves; the list does not scroll meanwhile.
                interactive: dragFrom < 0
                clip: true
                spacing: 6
                model: panel.model.rowModel
                keyNavigationEnabled: true
                ScrollBar.vertical: ScrollBar {}
                delegate: PlaylistItemTile {
                    width: ListView.view.width
                    opacity: list.dragFrom === index ? 0.5 : 1
                    onClicked: panel.model.tapRow(row.id)
                    onPressAndHold: list.dragFrom = index
                    onOpenTracks: (id) => panel.tracksRequested(id)
                    onRemoveRequested: (id) => panel.model.removeItem(id)
                    // A long press picks the row up; the pointer, followed by the row's own
                    // handler while the row holds the grab, chooses where it goes.
                    PointHandler {
                        onPointChanged: {
                            if (list.dragFrom !== parent.index)
                                return
                            const inList = list.mapFromItem(null, point.scenePosition.x, point.scenePosition.y)
                            const target = list.indexAt(inList.x, inList.y + list.contentY)
                            if (target >= 0)
                                list.dropTarget = target
                        }
                        onActiveChanged: {
                            if (active || list.dragFrom !== parent.index)
                                return
                            // Reset first: the move rebuilds the rows, this one included.
                            const from = list.dragFrom
                            const to = list.dropTarget
                            list.dragFrom = -1
                            list.dropTarget = -1
                            if (to >= 0)
                                panel.model.moveRow(from, to)
                        }
                    }
                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_Delete && event.modifiers === Qt.NoModifier) {
                            panel.model.removeItem(row.id)
                            event.accepted = true
                            return
                        }
                        // Ctrl+Up / Ctrl+Down move the focused row, as the long-press drag does.
                        if (event.modifiers & Qt.ControlModifier) {
                            const to = event.key === Qt.Key_Up ? index - 1 : event.key === Qt.Key_Down ? index + 1 : -1
                            if (to >= 0 && to < panel.model.count) {
                                panel.model.moveRow(index, to)
                                event.accepted = true
                            }
                        }
                    }
                }
                Rectangle {
                    visible: list.dragFrom >= 0 && list.dropTarget >= 0
                    readonly property Item target: list.itemAtIndex(Math.max(list.dropTarget, 0))
                    x: 0
                    y: target ? target.y - list.contentY + (list.dropTarget > list.dragFrom ? target.height + 2 : -4) : 0
                    width: list.width
                    height: 2
                    color: AppTheme.accent
                }
            }
        }
    }

    // Files dragged over the card from the desktop.
    DropArea {
        objectName: "dropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: (drag) => { drag.accept(Qt.CopyAction); panel.model.dragging = true }
        onExited: panel.model.dragging = false
        onDropped: (drop) => {
            drop.accept(Qt.CopyAction)
            panel.model.dropFiles(drop.urls)
        }
    }

    Rectangle {
        objectName: "dropOverlay"
        anchors.fill: parent
        visible: panel.model.dragging
        radius: panel.radius
        color: Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.14)
        border.width: 2
        border.color: AppTheme.accent
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 10
            AppIcon { name: "videoFile"; size: 46; color: AppTheme.accent; Layout.alignment: Qt.AlignHCenter }
            Label {
                text: qsTrId("dropVideosHere")
                color: AppTheme.accent
                font.bold: true
                Layout.alignment: Qt.AlignHCenter
            }
        }
    }
}
