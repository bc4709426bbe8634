/*
 * Carries the registry's palette, locale and compact mode to QML: changes there come out as this
 * object's signals, and the getters read the registry afresh, except for the language, which is
 * kept resolved in _languageCode. A new language replaces the installed translators, the default
 * locale and the layout direction before the engine is retranslated. setInstance() has to come
 * before the engine's first create().
 */
#include "ui/window/app_frame_model.h"

#include "core/lifecycle/desktop_shell_providers.h"
#include "core/lifecycle/desktop_shell_service.h"
#include "core/registry/service_registry.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "l10n/app_localizations.h"
#include "ui/theme/app_locales.h"
#include "ui/theme/theme_providers.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "AppFrame" };
AppFrameModel* frameModelInstance = nullptr;

// The Debian catalogues of Qt's own control texts; some languages have none (Hindi), which
// only means the controls speak English.
const char* const qtCatalogues[] = { "qtbase", "qtdeclarative" };
} // namespace

AppFrameModel::AppFrameModel(
    ServiceRegistry& registry, std::function<DesktopShellService*()> desktopShell, QObject* parent)
    : QObject(parent)
    , _registry(registry)
    , _desktopShell(std::move(desktopShell))
{
    AccentPaletteNotifier& palette = _registry.read(accentPaletteProvider);
    connect(&palette, &NotifierBase::changed, this, &AppFrameModel::paletteChanged);
    AppLocaleNotifier& locale = _registry.read(appLocaleProvider);
    connect(&locale, &NotifierBase::changed, this, &AppFrameModel::_applyLanguage);
    StateCell<bool>& compactMode = _registry.read(compactModeProvider);
    // QML is told first; the shell is asked for anew at each change, because the callback may be
    // empty or return null, and then only QML learns of the mode.
    connect(&compactMode, &NotifierBase::changed, this, [this, &compactMode] {
        Q_EMIT compactChanged();
        if (DesktopShellService* shell = _desktopShell ? _desktopShell() : nullptr)
            runDetachedTask(shell->setCompactMode(compactMode.value()), u"Mode compact"_s, logger);
    });
    // No engine is set yet, so this first run installs the translators without retranslating
    // anything.
    _applyLanguage();
}

AppFrameModel::~AppFrameModel()
{
    // The application holds plain pointers to installed translators, so they are taken out before
    // the vector frees them.
    for (const std::unique_ptr<QTranslator>& translator : _translators)
        QCoreApplication::removeTranslator(translator.get());
    // Another model may have been set since; only this one's own entry is cleared.
    if (frameModelInstance == this)
        frameModelInstance = nullptr;
}

void AppFrameModel::setInstance(AppFrameModel* model)
{
    frameModelInstance = model;
}

AppFrameModel* AppFrameModel::create(QQmlEngine*, QJSEngine*)
{
    Q_ASSERT_X(frameModelInstance, "AppFrameModel::create", "no frame model set");
    // The model is owned on the C++ side; without this mark the engine would take the singleton as
    // its own and delete it too.
    QJSEngine::setObjectOwnership(frameModelInstance, QJSEngine::CppOwnership);
    return frameModelInstance;
}

void AppFrameModel::setEngine(QQmlEngine* engine)
{
    _engine = engine;
}

QColor AppFrameModel::accent() const
{
    return QColor::fromRgba(
        appAccentPaletteAccentColor(_registry.read(accentPaletteProvider).state()));
}

QColor AppFrameModel::accentForeground() const
{
    return QColor::fromRgba(
        appAccentPaletteOnAccentColor(_registry.read(accentPaletteProvider).state()));
}

bool AppFrameModel::compact() const
{
    return _registry.read(compactModeProvider).value();
}

void AppFrameModel::_applyLanguage()
{
    const std::optional<QString>& chosen = _registry.read(appLocaleProvider).state();
    const QString code = resolveAppLocale(chosen ? QLocale(*chosen) : QLocale::system());
    if (code == _languageCode)
        return;
    // Stored before the steps below, because rightToLeft() derives the layout direction from it.
    _languageCode = code;

    for (const std::unique_ptr<QTranslator>& translator : _translators)
        QCoreApplication::removeTranslator(translator.get());
    _translators.clear();
    auto catalogue = std::make_unique<QTranslator>();
    if (catalogue->load(AppLocalizations::catalogueFile(code)))
        _translators.push_back(std::move(catalogue));
    else
        logger.warning(u"Catalogue introuvable pour la langue %1"_s.arg(code));
    const QLocale locale(code);
    const QString qtTranslations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* name : qtCatalogues) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(locale, QString::fromLatin1(name), u"_"_s, qtTranslations))
            _translators.push_back(std::move(translator));
    }
    // Qt searches the translator installed last first, so its own catalogues are asked before the
    // application's.
    for (const std::unique_ptr<QTranslator>& translator : _translators)
        QCoreApplication::installTranslator(translator.get());

    // QLocale::system() is not affected by the default, so dropping the chosen language later
    // still resolves to the desktop's.
    QLocale::setDefault(locale);
    QGuiApplication::setLayoutDirection(rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    logger.info(u"Langue de l'interface : %1"_s.arg(code));
    // Retranslation comes after the translators are in place, since it evaluates the QML texts
    // again at once.
    if (_engine)
        _engine->retranslate();
    Q_EMIT languageChanged();
}

} // namespace lumivane
