/*
 * Creates the application frame from its QML for each test and checks how preferences travel to
 * it. A test changes a language, palette or compact-mode provider in the registry; the frame model
 * takes this up, and the result is read from the QML items, from the application object or from a
 * fake window that records its state. init builds the layers from the registry upwards and cleanup
 * takes them down in reverse, as the upper ones hold plain pointers to the lower. The test of the
 * main window works on a real window of its own and runs the event loop itself.
 */
#include "core/lifecycle/desktop_shell_providers.h"
#include "core/lifecycle/desktop_shell_service.h"
#include "core/registry/service_registry.h"
#include "l10n/app_localizations.h"
#include "support/await.h"
#include "support/fake_shell.h"
#include "support/ui_registry.h"
#include "ui/stand_ins/screen_stand_ins.h"
#include "ui/theme/app_locales.h"
#include "ui/theme/theme_providers.h"
#include "ui/views/ui_view_model.h"
#include "ui/window/app_frame_model.h"
#include "ui/window/lumivane_app.h"
#include "ui/window/quick_window_manager.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

// The QML module is linked in statically. This reference keeps its plugin in the program, so that
// its types can be registered.
Q_IMPORT_QML_PLUGIN(LumivanePlugin)

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
// Looks an item up by its objectName, at any depth below the frame. If there is none, a marker
// text comes back, so a renamed item fails the comparison with a readable value where a null
// pointer would crash.
QString textOf(QQuickItem* frame, const char* name)
{
    QObject* label = frame->findChild<QObject*>(QString::fromLatin1(name));
    return label ? label->property("text").toString() : u"<missing>"_s;
}
} // namespace

// The application frame: its language (catalogue, Qt's own texts, direction), its accent with
// the colour transition, and the compact-mode flag reaching the window.
class TestAppFrame : public QObject
{
    Q_OBJECT

private:
    // One folder serves all tests of the run, and init builds each new registry on the same path.
    QTemporaryDir _preferences;
    ScreenStandIns _standIns;
    std::unique_ptr<ServiceRegistry> _registry;
    test::FakeWindow _window;
    std::unique_ptr<DesktopShellService> _shell;
    std::unique_ptr<AppFrameModel> _model;
    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<QQuickItem> _frame;

private Q_SLOTS:
    void init()
    {
        _registry = std::make_unique<ServiceRegistry>();
        // The preferences in the test's folder; the home screen reads discovery, the server
        // and the playlist: none may reach out.
        _standIns.install(*_registry, _preferences.path());
        // The registry is handed over through a static setter and has to be in place before the
        // frame is created, because view models made by QML get no argument from this code.
        UiViewModel::setRegistry(_registry.get());
        _shell = std::make_unique<DesktopShellService>(
            &_window, nullptr, DesktopShellService::Callbacks {}, QString());
        DesktopShellService* shell = _shell.get();
        // The function given to the model captures the bare shell pointer, so the shell must
        // outlive the model.
        _model = std::make_unique<AppFrameModel>(*_registry, [shell] { return shell; });
        AppFrameModel::setInstance(_model.get());
        _engine = std::make_unique<QQmlEngine>();
        _engine->addImportPath(u"qrc:/"_s);
        _model->setEngine(_engine.get());
        QQmlComponent component(_engine.get(), QUrl(u"qrc:/Lumivane/AppFrame.qml"_s));
        // The result is null if the QML has errors or its root is not a QQuickItem. The check
        // below then stops init with the component's error text.
        _frame.reset(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(_frame, qPrintable(component.errorString()));
    }

    void cleanup()
    {
        // The frame goes before the engine that runs its bindings, and the registry goes last,
        // since the model and the view models refer to it.
        _frame.reset();
        _engine.reset();
        _model.reset();
        _shell.reset();
        _registry.reset();
    }

    void languageChangeRetranslatesAtOnce_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<QString>("qtCancel"); // Qt's own text for a standard button
        QTest::newRow("french") << u"fr"_s << false << u"Annuler"_s;
        QTest::newRow("german") << u"de"_s << false << u"Abbrechen"_s;
        // An empty last column skips the check of Qt's own text for this language. Hindi, below,
        // expects the English source text instead.
        QTest::newRow("arabic, right to left") << u"ar"_s << true << QString();
        QTest::newRow("hindi, Qt has no texts") << u"hi"_s << false << u"Cancel"_s;
    }

    void languageChangeRetranslatesAtOnce()
    {
        QFETCH(QString, code);
        QFETCH(bool, rightToLeft);
        QFETCH(QString, qtCancel);
        // The wait ends when the selection is done, and everything after it is compared without
        // polling: the new texts have to be there by then.
        test::await(_registry->read(appLocaleProvider).select(code));
        const AppLocalizations expected = AppLocalizations::load(code);
        QCOMPARE(_model->languageCode(), code);
        QCOMPARE(textOf(_frame.get(), "myVideos"), expected.myVideos());
        QCOMPARE(textOf(_frame.get(), "dropVideos"), expected.dropVideosDesktop());
        QCOMPARE(
            QGuiApplication::layoutDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        // LayoutMirroring is an attached property, so its name can only be resolved with the QML
        // context of the frame.
        QCOMPARE(
            QQmlProperty::read(_frame.get(), u"LayoutMirroring.enabled"_s, qmlContext(_frame.get()))
                .toBool(),
            rightToLeft);
        if (!qtCancel.isEmpty())
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), qtCancel);

        // Back to following the system language.
        test::await(_registry->read(appLocaleProvider).select(std::nullopt));
        // The expected text is derived from the machine's own locale, so the test holds whatever
        // language the system uses.
        const QString system = resolveAppLocale(QLocale::system());
        QCOMPARE(textOf(_frame.get(), "myVideos"), AppLocalizations::load(system).myVideos());
    }

    void paletteChangeRecoloursOverATransition()
    {
        const QColor amber = QColor::fromRgba(appAccentPaletteAccentColor(AppAccentPalette::amber));
        const QColor mint = QColor::fromRgba(appAccentPaletteAccentColor(AppAccentPalette::mint));
        QCOMPARE(_frame->property("accent").value<QColor>(), amber);
        test::await(_registry->read(accentPaletteProvider).select(AppAccentPalette::mint));
        // The model takes the new colour at once, while the frame's property runs towards it. The
        // frame must therefore differ from mint right now and reach it within two seconds.
        QCOMPARE(_model->accent(), mint);
        QVERIFY(_frame->property("accent").value<QColor>() != mint); // the transition has begun
        QTRY_COMPARE_WITH_TIMEOUT(_frame->property("accent").value<QColor>(), mint, 2000);
        QCOMPARE(_model->accentForeground(),
            QColor::fromRgba(appAccentPaletteOnAccentColor(AppAccentPalette::mint)));
    }

    void mainWindowHoldsItsCloseAndHiddenProgramOutlivesOtherWindows()
    {
        prepareDesktopApplication();
        HostWindow host;
        QuickWindowManager manager(&host);
        test::await(DesktopShellService::ensureWindowInitialized(manager));
        QCOMPARE(host.size(), DesktopShellService::normalSize);
        QCOMPARE(host.minimumSize(), DesktopShellService::minimumSize);
        QCOMPARE(host.title(), u"Lumivane"_s);
        QCOMPARE(host.color(), QColor::fromRgba(DesktopShellService::initialBackgroundColor));

        QSignalSpy closeRequests(&manager, &WindowManager::closeRequested);
        // The close does not go through: it becomes one request to the manager, and the window
        // stays visible for others to decide.
        host.close();
        QCOMPARE(closeRequests.count(), 1);
        QVERIFY(host.isVisible());

        // Hidden to the tray; a menu or dialog window comes and goes.
        manager.hide();
        // With the main window hidden, this is the last visible window. Qt by default ends the
        // event loop when such a window closes, which would also end a program that lives on in
        // the tray.
        QQuickWindow other;
        other.show();
        QObject scope;
        bool stillRunning = false;
        QTimer::singleShot(50, &scope, [&other] { other.close(); });
        // The other window closes at 50 ms and this timer fires at 400 ms. If the close ended the
        // loop, exec would return early and the flag would stay false.
        QTimer::singleShot(400, &scope, [&stillRunning] {
            stillRunning = true;
            QCoreApplication::quit();
        });
        QCoreApplication::exec();
        QVERIFY(stillRunning);
    }

    void compactFlagResizesTheWindow()
    {
        // Setting the flag is enough: it passes through the frame model and the shell to the fake
        // window, whose size is polled. The on-top state is read right after, without a wait of
        // its own.
        _registry->read(compactModeProvider).set(true);
        QTRY_COMPARE(_window.size, DesktopShellService::compactSize);
        QVERIFY(_window.onTop);
        _registry->read(compactModeProvider).set(false);
        QTRY_COMPARE(_window.size, DesktopShellService::normalSize);
        QVERIFY(!_window.onTop);
    }
};

// Unlike the model tests this one needs a GUI application, for the Quick items and the real
// windows.
QTEST_MAIN(TestAppFrame)
#include "tst_app_frame.moc"
