import QtQuick

// The interface's icons, drawn as simple strokes and shapes so that they stay sharp at any
// size and take any colour. `name` picks the drawing.
Canvas {
    id: icon

    property string name
    property color color: "white"
    property real size: 20

    implicitWidth: size
    implicitHeight: size
    // Icons that point (play, next, chevrons, arrows) follow the reading direction.
    readonly property bool mirrorsInRtl: ["chevron", "back"].indexOf(name) >= 0
    transform: Scale {
        origin.x: icon.width / 2
        xScale: icon.mirrorsInRtl && Qt.application.layoutDirection === Qt.RightToLeft ? -1 : 1
    }

    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const g = getContext("2d")
        g.reset()
        const s = Math.min(width, height) / 24
        g.save()
        g.translate((width - 24 * s) / 2, (height - 24 * s) / 2)
        g.scale(s, s)
        g.strokeStyle = color
        g.fillStyle = color
        g.lineWidth = 2
        g.lineCap = "round"
        g.lineJoin = "round"
        const line = (pts) => { g.beginPath(); g.moveTo(pts[0], pts[1]); for (let i = 2; i < pts.length; i += 2) g.lineTo(pts[i], pts[i + 1]); g.stroke() }
        const shape = (pts) => { g.beginPath(); g.moveTo(pts[0], pts[1]); for (let i = 2; i < pts.length; i += 2) g.lineTo(pts[i], pts[i + 1]); g.closePath(); g.fill() }
        const box = (x, y, w, h, r) => { g.beginPath(); g.roundedRect(x, y, w, h, r, r); g.stroke() }
        const disc = (x, y, r) => { g.beginPath(); g.arc(x, y, r, 0, 2 * Math.PI); g.fill() }
        const ring = (x, y, r, a0, a1) => { g.beginPath(); g.arc(x, y, r, a0 === undefined ? 0 : a0, a1 === undefined ? 2 * Math.PI : a1); g.stroke() }
        switch (name) {
        case "play": shape([7, 4, 20, 12, 7, 20]); break
        case "pause": g.fillRect(6, 4, 4, 16); g.fillRect(14, 4, 4, 16); break
        case "stop": g.fillRect(6, 6, 12, 12); break
        case "previous": g.fillRect(5, 5, 2.5, 14); shape([19, 5, 9, 12, 19, 19]); break
        case "next": g.fillRect(16.5, 5, 2.5, 14); shape([5, 5, 15, 12, 5, 19]); break
        case "cast":
            box(3, 5, 18, 14, 2)
            ring(3, 19, 4, -Math.PI / 2, 0); ring(3, 19, 8, -Math.PI / 2, 0); disc(3.5, 18.5, 1.5)
            break
        case "tv": box(3, 5, 18, 12, 2); line([8, 20, 16, 20]); break
        case "refresh":
            ring(12, 12, 7, -Math.PI * 0.3, Math.PI * 1.5); shape([14.5, 2.5, 20, 5.5, 14, 9]); break
        case "close": line([6, 6, 18, 18]); line([18, 6, 6, 18]); break
        case "plus": line([12, 5, 12, 19]); line([5, 12, 19, 12]); break
        case "delete": line([4, 7, 20, 7]); line([9, 7, 9, 4, 15, 4, 15, 7]); box(6, 7, 12, 13, 2); line([10, 11, 10, 16]); line([14, 11, 14, 16]); break
        case "gear":
            ring(12, 12, 3)
            for (let a = 0; a < 8; ++a) { const t = a * Math.PI / 4; line([12 + 6 * Math.cos(t), 12 + 6 * Math.sin(t), 12 + 9 * Math.cos(t), 12 + 9 * Math.sin(t)]) }
            ring(12, 12, 6.5)
            break
        case "pip": box(3, 5, 18, 14, 2); g.fillRect(12, 11, 7, 6); break
        case "expand": line([4, 10, 4, 4, 10, 4]); line([14, 4, 20, 4, 20, 10]); line([20, 14, 20, 20, 14, 20]); line([10, 20, 4, 20, 4, 14]); break
        case "volumeHigh": case "volumeLow": case "volumeMuted":
            shape([3, 9, 7, 9, 12, 4, 12, 20, 7, 15, 3, 15])
            if (name === "volumeMuted") { line([16, 9, 22, 15]); line([22, 9, 16, 15]) }
            else { ring(12, 12, 4, -Math.PI / 4, Math.PI / 4); if (name === "volumeHigh") ring(12, 12, 8, -Math.PI / 4, Math.PI / 4) }
            break
        case "movie": box(3, 5, 18, 14, 2); line([3, 9, 21, 9]); line([7, 5, 9, 9]); line([12, 5, 14, 9]); line([17, 5, 19, 9]); break
        case "videoFile": line([6, 3, 14, 3, 19, 8, 19, 21, 6, 21, 6, 3]); shape([10, 11, 15, 14, 10, 17]); break
        case "folder": line([3, 6, 9, 6, 11, 8, 21, 8, 21, 19, 3, 19, 3, 6]); break
        case "repeat": line([5, 11, 5, 8, 18, 8]); shape([17, 5, 20, 8, 17, 11]); line([19, 13, 19, 16, 6, 16]); shape([7, 13, 4, 16, 7, 19]); break
        case "link": box(2.5, 8.5, 10, 7, 3.5); box(11.5, 8.5, 10, 7, 3.5); break
        case "info": ring(12, 12, 9); line([12, 11, 12, 17]); disc(12, 7.5, 1.3); break
        case "wand": line([4, 20, 15, 9]); line([17, 3, 17, 7]); line([15, 5, 19, 5]); line([20, 10, 20, 12]); line([8, 4, 8, 6]); break
        case "tune": line([4, 7, 20, 7]); line([4, 17, 20, 17]); disc(9, 7, 2.5); disc(15, 17, 2.5); break
        case "server": box(4, 4, 16, 7, 2); box(4, 13, 16, 7, 2); disc(8, 7.5, 1.2); disc(8, 16.5, 1.2); break
        case "error": ring(12, 12, 9); line([12, 7, 12, 13]); disc(12, 16.5, 1.3); break
        case "copy": box(8, 8, 12, 12, 2); line([5, 16, 4, 16, 4, 4, 16, 4, 16, 5]); break
        case "globe": ring(12, 12, 9); line([3, 12, 21, 12]); g.beginPath(); g.ellipse(8, 3, 8, 18); g.stroke(); break
        case "chevron": line([9, 5, 16, 12, 9, 19]); break
        case "back": line([20, 12, 5, 12]); line([11, 6, 5, 12, 11, 18]); break
        case "subtitles": box(3, 5, 18, 14, 2); line([6, 14, 10, 14]); line([12, 14, 18, 14]); line([6, 10, 14, 10]); break
        case "equalizer": g.fillRect(4, 10, 3, 10); g.fillRect(10.5, 4, 3, 16); g.fillRect(17, 13, 3, 7); break
        case "chip": box(6, 6, 12, 12, 2); for (let p = 9; p <= 15; p += 3) { line([p, 3, p, 6]); line([p, 18, p, 21]); line([3, p, 6, p]); line([18, p, 21, p]) } break
        case "arrowDown": line([6, 9, 12, 15, 18, 9]); break
        case "check": g.lineWidth = 3; line([5, 12, 10, 17, 19, 7]); break
        case "play-outline": ring(12, 12, 9); shape([10, 8, 16, 12, 10, 16]); break
        }
        g.restore()
    }
}
