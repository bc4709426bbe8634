pragma Singleton
import QtQuick

// The colours every screen draws with: the selected accent and the colours whose meaning is
// fixed. The frame feeds `accent` and `accentForeground` through its 200 ms transition.
QtObject {
    property color accent: "#F59E0B"
    // The on-accent colour (a property named on... would be a signal handler in QML).
    property color accentForeground: "#140B00"

    readonly property color background: "#0E1117"
    readonly property color surface: "#161B24"
    readonly property color raisedSurface: "#1F2633"
    readonly property color outline: "#2B3445"
    readonly property color primaryText: "#F8FAFC"
    readonly property color secondaryText: "#9CA3AF"
    readonly property color success: "#34D399"
    readonly property color error: "#F87171"
    readonly property color warning: "#FBBF24"
}
