/*
 * Turns the state of the registry's services into the texts, flags and lists of an information and
 * settings screen. The getters keep no copy: they read the services on each call, so their answers
 * are as current as the services. The constructor ties the model to the services whose changes
 * matter to the view. The selection methods write to the preference notifiers rather than to the
 * model, and the getters then show the new state. Indexes passed in must follow the order of the
 * lists handed out.
 */
#include "ui/views/advanced_info_model.h"

#include "core/registry/service_registry.h"
#include "core/utils/detached_task.h"
#include "features/discovery/application/conversion_preference_store.h"
#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/discovery/application/receiver_capability_store.h"
#include "features/discovery/data/discovery_providers.h"
#include "features/media_server/application/server_providers.h"
#include "features/playlist/application/playlist_notifier.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "features/streaming_engine/domain/streaming_mode_decider.h"
#include "features/streaming_engine/domain/streaming_plan.h"
#include "ui/theme/accent_palette_notifier.h"
#include "ui/theme/app_accent_palette.h"
#include "ui/theme/app_locale_notifier.h"
#include "ui/theme/app_locales.h"
#include "ui/theme/theme_providers.h"

#include <QClipboard>
#include <QColor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QUrl>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "AdvancedInfo" };

// The order is a contract between palettes(), which lists the choices, and selectPalette(), which
// takes a position in that list: 2 means mint in both.
constexpr AppAccentPalette allPalettes[]
    = { AppAccentPalette::amber, AppAccentPalette::coral, AppAccentPalette::mint,
          AppAccentPalette::violet, AppAccentPalette::copper, AppAccentPalette::cyan };

} // namespace

AdvancedInfoModel::AdvancedInfoModel(QObject* parent)
    : AdvancedInfoModel(UiViewModel::registry(), parent)
{ }

AdvancedInfoModel::AdvancedInfoModel(ServiceRegistry& registry, QObject* parent)
    : UiViewModel(registry, parent)
{
    watch(registry.read(accentPaletteProvider));
    watch(registry.read(localServerStatusProvider));
    watch(registry.read(discoveryProvider));
    watch(registry.read(playlistProvider));
    // The plan for the selected television also depends on these two stores, which can change
    // while the receiver and the playlist stay the same. Passing `this` as context ends the
    // connections when the model is destroyed.
    QObject::connect(&registry.read(receiverCapabilityStoreProvider),
        &ReceiverCapabilityStore::capabilitiesChanged, this, [this] { Q_EMIT changed(); });
    QObject::connect(&registry.read(conversionPreferenceStoreProvider),
        &ConversionPreferenceStore::changed, this, [this] { Q_EMIT changed(); });
}

QVariantList AdvancedInfoModel::palettes() const
{
    const AppAccentPalette selected = services().read(accentPaletteProvider).state();
    QVariantList choices;
    for (AppAccentPalette palette : allPalettes) {
        // A label missing from the catalogue becomes an empty string instead of dropping the
        // entry, which would shift the positions selectPalette() relies on.
        choices.append(QVariantMap {
            { u"label"_s, texts().text(appAccentPaletteLabelKey(palette)).value_or(QString()) },
            { u"accent"_s, QColor::fromRgba(appAccentPaletteAccentColor(palette)) },
            { u"onAccent"_s, QColor::fromRgba(appAccentPaletteOnAccentColor(palette)) },
            { u"selected"_s, palette == selected },
        });
    }
    return choices;
}

QStringList AdvancedInfoModel::languageLabels() const
{
    // The system choice takes position 0, so each language sits one place after its position in
    // appLanguages(). languageIndex() and selectLanguage() apply the same shift.
    QStringList labels { texts().languageSystem() };
    for (const AppLanguage& language : appLanguages())
        labels.append(language.nativeLabel);
    return labels;
}

int AdvancedInfoModel::languageIndex() const
{
    const std::optional<QString>& chosen = services().read(appLocaleProvider).state();
    if (!chosen)
        return 0;
    // The code is brought to its current form before the comparison with the list. For "es", at
    // position 2 of the languages, the result is 3.
    const QString code = AppLocalizations::languageCodeOf(*chosen);
    const QList<AppLanguage>& languages = appLanguages();
    for (int index = 0; index < languages.size(); ++index) {
        if (languages[index].code == code)
            return index + 1;
    }
    // A code that is not in the list is shown as the system choice.
    return 0;
}

QString AdvancedInfoModel::serverState() const
{
    const AsyncValue<LocalServerStatus>& status = services().read(localServerStatusProvider);
    switch (status.phase()) {
    case AsyncValue<LocalServerStatus>::Phase::loading:
        return u"loading"_s;
    case AsyncValue<LocalServerStatus>::Phase::error:
        return u"failed"_s;
    case AsyncValue<LocalServerStatus>::Phase::value:
        break;
    }
    // The switch has returned for the other phases, so a value is present here.
    return status.value()->isRunning ? u"running"_s : u"stopped"_s;
}

QString AdvancedInfoModel::serverLabel() const
{
    // Built on serverState() rather than on the phase, so that the label and the state cannot
    // disagree.
    const QString state = serverState();
    if (state == u"loading"_s)
        return texts().serverStatus();
    if (state == u"failed"_s)
        return texts().errorLabel();
    return state == u"running"_s ? texts().serverRunning() : texts().serverStopped();
}

QString AdvancedInfoModel::serverValue() const
{
    // The tests go from the least known to the most: still loading, no value, a status with an
    // address. A status without an address shows the network error if it carries one, else a dash.
    const AsyncValue<LocalServerStatus>& status = services().read(localServerStatusProvider);
    if (status.isLoading())
        return texts().serverStarting();
    if (!status.value())
        return texts().errorLocalNetworkUnavailable();
    if (const std::optional<QString> url = status.value()->baseUrl())
        return *url;
    return status.value()->error ? texts().errorLocalNetworkUnavailable() : u"—"_s;
}

bool AdvancedInfoModel::canCopyAddress() const
{
    // Same condition as in copyAddress(), which does nothing when this is false.
    const AsyncValue<LocalServerStatus>& status = services().read(localServerStatusProvider);
    return status.value() && status.value()->baseUrl().has_value();
}

bool AdvancedInfoModel::hasReceiver() const
{
    return services().read(discoveryProvider).state().selectedReceiver().has_value();
}

QString AdvancedInfoModel::receiverValue() const
{
    const std::optional<TvReceiver> receiver
        = services().read(discoveryProvider).state().selectedReceiver();
    if (!receiver)
        return texts().noTvSelected();
    return receiver->name + u" • "_s + castProtocolDisplayName(receiver->protocol) + u" ("_s
        + receiver->endpoint() + u')';
}

QString AdvancedInfoModel::selectedReceiverId() const
{
    const std::optional<TvReceiver> receiver
        = services().read(discoveryProvider).state().selectedReceiver();
    // An empty string tells the view that no receiver is selected.
    return receiver ? receiver->id : QString();
}

bool AdvancedInfoModel::canRemoveReceiver() const
{
    const std::optional<TvReceiver> receiver
        = services().read(discoveryProvider).state().selectedReceiver();
    // With nothing selected the answer is false, so the view needs no separate check.
    return receiver && receiver->isManual;
}

bool AdvancedInfoModel::hasActiveItem() const
{
    return services().read(playlistProvider).state().activeItem().has_value();
}

QString AdvancedInfoModel::streamingModeLabel() const
{
    const std::optional<MediaItem> item = services().read(playlistProvider).state().activeItem();
    return item ? streamingPlanModeLabel(item->streamingMode) : QString();
}

bool AdvancedInfoModel::planForTvShown() const
{
    // The same two conditions under which planForTvText() returns a text, so the view does not
    // show an empty plan.
    return hasActiveItem() && hasReceiver();
}

// Decides the plan anew on each call from the active item, the receiver's protocol and what the
// two stores hold under the receiver's id. This is why the constructor listens to those stores.
QString AdvancedInfoModel::planForTvText() const
{
    const std::optional<MediaItem> item = services().read(playlistProvider).state().activeItem();
    const std::optional<TvReceiver> receiver
        = services().read(discoveryProvider).state().selectedReceiver();
    if (!item || !receiver)
        return {};
    // The playlist's stored mode keeps its meaning (the default receiver's plan); this one is
    // the selected television's. The encoder is the default: it does not change the mode.
    const StreamingPlan plan
        = StreamingModeDecider::decide(*item, receiver->protocol, HwAccelerator::openH264,
            services().read(receiverCapabilityStoreProvider).known(receiver->id),
            services().read(conversionPreferenceStoreProvider).preferenceFor(receiver->id));
    return streamingPlanModeLabel(plan.mode) + u" — "_s + plan.reason;
}

bool AdvancedInfoModel::codecsShown() const
{
    const std::optional<MediaItem> item = services().read(playlistProvider).state().activeItem();
    // One known codec is enough to show the line; codecsText() fills in for the other.
    return item && (item->videoCodec || item->audioCodec);
}

QString AdvancedInfoModel::codecsText() const
{
    const std::optional<MediaItem> item = services().read(playlistProvider).state().activeItem();
    if (!item)
        return {};
    // With the video codec "h264" and no audio codec the text is "H264 / ?".
    return item->videoCodec.value_or(u"?"_s).toUpper() + u" / "_s
        + item->audioCodec.value_or(u"?"_s).toUpper();
}

// `site` comes without a trailing slash and `page` without an extension. The page "terms" ends in
// "terms_fr.html" for French and in "terms.html" for every other language.
QString AdvancedInfoModel::legalPageUrl(
    const QString& site, const QString& page, const QString& languageCode)
{
    const bool french = AppLocalizations::languageCodeOf(languageCode) == u"fr"_s;
    return site + u"/legal-pages/lumivane/"_s + page + (french ? u"_fr.html"_s : u".html"_s);
}

QString AdvancedInfoModel::legalSite()
{
    // The build must define this macro as a string literal, since QStringLiteral does not accept a
    // run-time string.
    return QStringLiteral(LUMIVANE_LEGAL_SITE);
}

void AdvancedInfoModel::selectPalette(int index)
{
    // Positions 0 to 5 are accepted; any other leaves the palette as it is. The size is cast to
    // int to keep the comparison signed.
    if (index < 0 || index >= int(std::size(allPalettes)))
        return;
    // select() is a coroutine and this method cannot await it, so the task is handed over with a
    // description and the logger.
    runDetachedTask(services().read(accentPaletteProvider).select(allPalettes[index]),
        u"Choix de la palette"_s, logger);
}

void AdvancedInfoModel::selectLanguage(int index)
{
    const QList<AppLanguage>& languages = appLanguages();
    // Stays empty for position 0 and for any position outside the list, which selects the system
    // language; selectPalette() ignores such a position instead. Position 4 takes languages[3],
    // "zh".
    std::optional<QString> code;
    if (index >= 1 && index <= languages.size())
        code = languages[index - 1].code;
    runDetachedTask(
        services().read(appLocaleProvider).select(code), u"Choix de la langue"_s, logger);
}

void AdvancedInfoModel::copyAddress()
{
    const AsyncValue<LocalServerStatus>& status = services().read(localServerStatusProvider);
    // A missing status and a status without an address both end the method before anything is
    // announced.
    const std::optional<QString> url = status.value() ? status.value()->baseUrl() : std::nullopt;
    if (!url)
        return;
    // The clipboard pointer is tested before use.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(*url);
    Q_EMIT message(texts().serverAddressCopied());
}

QString AdvancedInfoModel::legalUrl(const QString& page) const
{
    // Uses the language of the interface texts, so the page matches what the user is reading.
    return legalPageUrl(legalSite(), page, texts().languageCode());
}

void AdvancedInfoModel::openLegalPage(const QString& page)
{
    // Goes through legalUrl(), so the page opened is the one whose address the view can show.
    QDesktopServices::openUrl(QUrl(legalUrl(page)));
}

} // namespace lumivane
