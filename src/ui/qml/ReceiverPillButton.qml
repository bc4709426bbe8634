import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumivane

// The receiver choice in the app bar: a mark (ready dot, scan spinner or TV), the receiver's
// name or the search state, and a down arrow; opens the selector sheet.
AbstractButton {
    id: pill

    required property ReceiverSelectorModel model

    objectName: "receiverPill"
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    implicitHeight: 36
    implicitWidth: row.implicitWidth + 28
    Accessible.name: model.pillLabel

    background: Rectangle {
        radius: height / 2
        color: pill.down ? Qt.darker(AppTheme.raisedSurface, 1.2) : AppTheme.raisedSurface
        border.width: pill.visualFocus ? 2 : 1
        border.color: pill.visualFocus ? AppTheme.accent
                    : pill.model.hasSelection ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.55)
                    : AppTheme.outline
        Behavior on border.color { ColorAnimation { duration: 180 } }
        Behavior on color { ColorAnimation { duration: 180 } }
    }

    contentItem: RowLayout {
        id: row
        spacing: 8
        anchors.leftMargin: 14
        anchors.rightMargin: 14

        Item {
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            Rectangle {
                objectName: "pillDot"
                visible: pill.model.pillMark === "dot"
                anchors.centerIn: parent
                width: 8; height: 8; radius: 4
                color: AppTheme.success
            }
            BusyIndicator {
                objectName: "pillSpinner"
                visible: pill.model.pillMark === "spinner"
                running: visible
                anchors.centerIn: parent
                width: 22; height: 22
                Material.accent: AppTheme.accent
            }
            AppIcon {
                visible: pill.model.pillMark === "tv"
                anchors.centerIn: parent
                size: 16
                name: "tv"
                color: AppTheme.secondaryText
            }
        }
        Label {
            objectName: "pillLabel"
            text: pill.model.pillLabel
            font.bold: true
            elide: Text.ElideRight
            maximumLineCount: 1
            color: pill.model.hasSelection ? AppTheme.primaryText : AppTheme.secondaryText
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
        }
        AppIcon {
            size: 16
            name: "arrowDown"
            color: AppTheme.secondaryText
        }
    }
}
