import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Window
import Lumivane

// The only top-level screen: the app bar (cast mark, receiver pill, compact-mode toggle,
// settings), the playlist card and the remote control, and the sheets and dialogs opened
// from them.
Page {
    id: home

    readonly property ReceiverSelectorModel receivers: ReceiverSelectorModel {}
    readonly property HomeScreenModel model: HomeScreenModel {}

    function showMessage(text) { snackBar.show(text) }
    function openSettings() {
        StackView.view.push(settingsPage, { receivers: home.receivers })
    }
    function openReceiverSelector() { home.popup("selectorSheet").open() }
    function openManualIpDialog() { home.popup("manualDialog").open() }
    // The sheets and dialogs are made the first time they are opened and kept afterwards:
    // the first screen shows none of them, and the window maps sooner and holds less without.
    property var popups: ({})
    function popup(name) {
        if (!popups[name]) {
            const components = { selectorSheet: selectorSheetComponent,
                manualDialog: manualDialogComponent, removeDialog: removeDialogComponent,
                trackSheet: trackSheetComponent }
            popups[name] = components[name].createObject(home)
        }
        return popups[name]
    }

    objectName: "homeScreen"
    background: Rectangle { color: AppTheme.background }

    // A short window (down to the smallest, 420 px) still shows two rows of the playlist
    // above the control bar: the bars and margins tighten.
    readonly property bool shortWindow: height < 460
    // The compact window's margins leave the control bar below 460 px, so it takes its
    // stacked layout.
    readonly property real sideMargin: home.model.compact ? 12 : 14

    // Space plays and pauses, unless the focused control takes Space itself: a text field,
    // a button or a row (pressed by Space), a drop-down (opened by it).
    function spaceIsFree(item) {
        if (!item)
            return true
        if (item.cursorPosition !== undefined)
            return false
        if (item.checkable !== undefined && item.pressed !== undefined)
            return false
        return !(item.popup !== undefined && item.currentIndex !== undefined)
    }
    Shortcut {
        sequences: ["Space"]
        enabled: home.StackView.status === StackView.Active && controlBar.model.canControl
                 && home.spaceIsFree(home.Window.activeFocusItem)
        onActivated: controlBar.model.togglePlayPause()
    }

    Connections {
        target: home.receivers
        function onMessage(text) { home.showMessage(text) }
    }
    // A cast that began where its video was left off offers to start over.
    Connections {
        target: controlBar.model
        function onResumeOffered(text, actionText) {
            snackBar.show(text, actionText, () => controlBar.model.startOver())
        }
    }

    header: ToolBar {
        objectName: "appBar"
        Material.background: AppTheme.background
        Material.elevation: 0
        implicitHeight: home.shortWindow ? 52 : 60

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 8
            spacing: 14

            Rectangle {
                objectName: "castMark"
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                radius: 8
                color: Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.16)
                AppIcon { anchors.centerIn: parent; size: 18; name: "cast"; color: AppTheme.accent }
            }
            ReceiverPillButton {
                model: home.receivers
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                Layout.minimumWidth: 120
                onClicked: home.openReceiverSelector()
            }
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "compactToggle"
                spacing: 0
                iconName: home.model.compact ? "expand" : "pip"
                iconColor: home.model.compact ? AppTheme.accent : AppTheme.secondaryText
                tip: home.model.compactToggleTip
                onClicked: home.model.toggleCompactMode()
            }
            IconButton {
                objectName: "settingsButton"
                iconName: "gear"
                tip: qsTrId("advancedInfo")
                onClicked: home.openSettings()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: home.sideMargin
        anchors.rightMargin: home.sideMargin
        anchors.bottomMargin: home.shortWindow || home.model.compact ? 8 : 14
        spacing: home.shortWindow ? 6 : 10

        PlaylistPanel {
            id: panel
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 120
            onMessageShown: (text) => home.showMessage(text)
            onTracksRequested: (id) => home.popup("trackSheet").showFor(id)
        }
        PlaybackControlBar {
            id: controlBar
            tight: home.shortWindow
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
        }
    }

    // In the window's overlay, so that a message shows over the settings page and the
    // sheets too, wherever the user is.
    SnackBar {
        id: snackBar
        parent: home.Overlay.overlay
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        anchors.bottom: parent ? parent.bottom : undefined
        anchors.bottomMargin: 20
    }

    Component {
        id: selectorSheetComponent
        ReceiverSelectorSheet {
            model: home.receivers
            onAddManualRequested: home.openManualIpDialog()
            onRemoveRequested: (id) => home.popup("removeDialog").ask(id)
        }
    }
    Component {
        id: manualDialogComponent
        ManualIpDialog { model: home.receivers }
    }
    Component {
        id: removeDialogComponent
        RemoveReceiverDialog { model: home.receivers }
    }
    Component {
        id: trackSheetComponent
        TrackPickerSheet {}
    }

    Component {
        id: settingsPage
        AdvancedInfoDialog {
            onMessageShown: (text) => home.showMessage(text)
            onAddByIpRequested: home.openManualIpDialog()
            onRemoveRequested: (id) => home.popup("removeDialog").ask(id)
        }
    }
}
