/*
 * Answers the receiver pill, sheet and dialogs from the current discovery state, which is read
 * again on each call instead of being copied here. Commands go the other way, to the discovery
 * controller, the conversion preference store and, after a removal, the playback session. Work
 * that takes time runs as detached tasks, so the calls return before it ends and the outcome of a
 * manual addition arrives later through the message signal.
 */
#include "ui/views/receiver_selector_model.h"

#include "core/registry/service_registry.h"
#include "core/utils/detached_task.h"
#include "features/cast_protocols/application/playback_session_notifier.h"
#include "features/cast_protocols/application/playback_session_providers.h"
#include "features/discovery/application/conversion_preference_store.h"
#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/discovery/domain/receiver_address.h"

#include <QPointer>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "ReceiverSelector" };

// Indexed by the dialog's choice, so the order must match protocolChoices(), and the length must
// match the bound in _addManual().
constexpr CastProtocolType dialogProtocols[]
    = { CastProtocolType::googleCast, CastProtocolType::airPlay, CastProtocolType::dlna };
} // namespace

ReceiverSelectorModel::ReceiverSelectorModel(QObject* parent)
    : ReceiverSelectorModel(UiViewModel::registry(), parent)
{ }

ReceiverSelectorModel::ReceiverSelectorModel(ServiceRegistry& registry, QObject* parent)
    : UiViewModel(registry, parent)
{
    watch(registry.read(discoveryProvider));
    // Conversion choices live outside the discovery state, so their store is connected separately;
    // setConversion() emits nothing itself. Passing `this` as context ends the connection when the
    // model is destroyed.
    QObject::connect(&registry.read(conversionPreferenceStoreProvider),
        &ConversionPreferenceStore::changed, this, [this] { Q_EMIT changed(); });
}

bool ReceiverSelectorModel::hasSelection() const
{
    return services().read(discoveryProvider).state().selectedReceiver().has_value();
}

bool ReceiverSelectorModel::scanning() const
{
    return services().read(discoveryProvider).state().isScanning;
}

QString ReceiverSelectorModel::pillLabel() const
{
    // A selected receiver's name takes precedence, even during a scan.
    if (const std::optional<TvReceiver> receiver
        = services().read(discoveryProvider).state().selectedReceiver())
        return receiver->name;
    return scanning() ? texts().searchingTv() : texts().myTv();
}

QString ReceiverSelectorModel::pillMark() const
{
    if (hasSelection())
        return u"dot"_s;
    return scanning() ? u"spinner"_s : u"tv"_s;
}

QString ReceiverSelectorModel::emptyText() const
{
    return scanning() ? texts().searchingTv() : texts().noTvDetected();
}

QVariantList ReceiverSelectorModel::receivers() const
{
    const DiscoveryState& state = services().read(discoveryProvider).state();
    QVariantList rows;
    for (const TvReceiver& receiver : state.receivers) {
        rows.append(QVariantMap {
            { u"id"_s, receiver.id },
            { u"name"_s, receiver.name },
            { u"protocolName"_s, castProtocolDisplayName(receiver.protocol) },
            { u"isSelected"_s, state.selectedReceiverId == receiver.id },
            { u"isManual"_s, receiver.isManual },
            { u"conversion"_s,
                int(services()
                        .read(conversionPreferenceStoreProvider)
                        .preferenceFor(receiver.id)) },
        });
    }
    return rows;
}

QStringList ReceiverSelectorModel::conversionChoices() const
{
    // setConversion() casts an index into this list straight to ConversionPreference, so the order
    // must follow the enum's values.
    return { texts().conversionAutomatic(), texts().conversionAlways(), texts().conversionNever() };
}

void ReceiverSelectorModel::setConversion(const QString& id, int choiceIndex)
{
    // Drops an index outside the choices, such as the -1 of a combo box with nothing chosen,
    // before the cast could turn it into a value the enum does not name.
    if (choiceIndex < 0 || choiceIndex > int(ConversionPreference::neverConvert))
        return;
    services()
        .read(conversionPreferenceStoreProvider)
        .setPreference(id, static_cast<ConversionPreference>(choiceIndex));
}

QStringList ReceiverSelectorModel::protocolChoices() const
{
    return { texts().tvTypeGoogleCast(), texts().tvTypeAirPlay(), texts().tvTypeDlna() };
}

void ReceiverSelectorModel::refreshScan()
{
    // A request made during a scan is ignored, so repeated presses do not start further scans from
    // here.
    if (scanning())
        return;
    runDetachedTask(
        services().read(discoveryProvider).refreshScan(), u"Nouvelle recherche"_s, logger);
}

void ReceiverSelectorModel::selectReceiver(const QString& id)
{
    services().read(discoveryProvider).selectReceiver(id);
}

// Checks the address at once and leaves the probing to _addManual(). True means only that the
// request was accepted, not that the receiver answered.
bool ReceiverSelectorModel::submitManual(const QString& ip, const QString& name, int protocolIndex)
{
    const QString address = ip.trimmed();
    // An address of blanks alone is refused silently, whereas a malformed one below also produces
    // a message.
    if (address.isEmpty())
        return false;
    // "192.168.1.5:36667" reaches a receiver off its protocol's port; IPv6 is refused here,
    // with the reason, instead of a receiver that can never answer.
    if (!ReceiverAddress::parse(address).isValid()) {
        Q_EMIT message(texts().tvAddressInvalid());
        return false;
    }
    runDetachedTask(_addManual(address, name.trimmed(), protocolIndex), u"Ajout manuel"_s, logger);
    return true;
}

// The strings are taken by value because the coroutine goes on after submitManual() has returned,
// when references to its arguments could dangle.
QCoro::Task<> ReceiverSelectorModel::_addManual(QString ip, QString name, int protocolIndex)
{
    // The model may be destroyed while the probe is awaited; the guard then turns null and the
    // message is skipped.
    QPointer<ReceiverSelectorModel> guard(this);
    // An index outside the three choices falls back to Google Cast instead of reading past the
    // array.
    const CastProtocolType protocol = protocolIndex >= 0 && protocolIndex < 3
        ? dialogProtocols[protocolIndex]
        : CastProtocolType::googleCast;
    DiscoveryNotifier& discovery = services().read(discoveryProvider);
    const bool answered = co_await discovery.addManualReceiver(ip, name, protocol);
    if (guard)
        Q_EMIT message(answered ? texts().tvAddedReady() : texts().tvAddedCheckPower());
}

// An unknown id counts as not manual, which makes removeManual() ignore it.
bool ReceiverSelectorModel::isManual(const QString& id) const
{
    for (const TvReceiver& receiver : services().read(discoveryProvider).state().receivers) {
        if (receiver.id == id)
            return receiver.isManual;
    }
    return false;
}

// Gives an empty text when the receiver has left the list in the meantime.
QString ReceiverSelectorModel::removeConfirmText(const QString& id) const
{
    for (const TvReceiver& receiver : services().read(discoveryProvider).state().receivers) {
        if (receiver.id == id)
            return texts().removeTvConfirm(receiver.name);
    }
    return {};
}

void ReceiverSelectorModel::removeManual(const QString& id)
{
    // Receivers found by discovery are left alone, whatever the caller asks.
    if (!isManual(id))
        return;
    if (!services().read(discoveryProvider).removeManualReceiver(id))
        return;
    // The session is touched only once the removal has succeeded. The message below does not wait
    // for the disconnection to finish.
    runDetachedTask(services().read(playbackSessionProvider).disconnectIfReceiver(id),
        u"Déconnexion du téléviseur retiré"_s, logger);
    Q_EMIT message(texts().tvRemoved());
}

} // namespace lumivane
