#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString iconFile(const QString& name)
{
    return QStringLiteral(LUMIVANE_TESTS_SOURCE_DIR) + u"/../assets/icons/"_s + name;
}

// The SVG drawn at `size` pixels by the renderer the build uses for the installed bitmap.
QImage render(int size)
{
    const QString renderer = QStandardPaths::findExecutable(u"rsvg-convert"_s);
    if (renderer.isEmpty())
        return {};
    QProcess process;
    process.start(renderer,
        { u"-w"_s, QString::number(size), u"-h"_s, QString::number(size),
            iconFile(u"lumivane.svg"_s) });
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QImage::fromData(process.readAllStandardOutput(), "PNG");
}

} // namespace

// The tray icon is committed as a bitmap (the window loads it from its resources): it must be
// the application's drawing, so an edit of the SVG without a new tray bitmap fails here.
class TestApplicationIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trayIconIsTheDrawingAt64Pixels()
    {
        const QImage tray(iconFile(u"tray_icon.png"_s));
        QVERIFY2(!tray.isNull(), qPrintable(iconFile(u"tray_icon.png"_s)));
        QCOMPARE(tray.size(), QSize(64, 64));
        QVERIFY(tray.hasAlphaChannel());

        const QImage expected = render(64);
        QVERIFY2(!expected.isNull(), "rsvg-convert (librsvg2-bin) could not draw the icon");
        const QImage a = tray.convertToFormat(QImage::Format_ARGB32);
        const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
        int worst = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                worst = std::max(
                    { worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
            }
        }
        // A renderer's rounding may differ by a step; a changed drawing differs by far more.
        QVERIFY2(worst <= 8, qPrintable(u"largest channel difference %1"_s.arg(worst)));
        // The corners are transparent (a rounded tile), the middle is drawn.
        QCOMPARE(qAlpha(a.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(a.pixel(32, 32)), 255);
    }
};

QTEST_GUILESS_MAIN(TestApplicationIcon)
#include "tst_application_icon.moc"
