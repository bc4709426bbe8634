/*
 * Keeps built objects with their disposal actions and tears them down in reverse order of
 * completion. A build is bracketed by _beginBuild and either _finishBuild or _abortBuild; builds
 * may nest, and _building is the stack of those under way. Disposal actions registered meanwhile
 * go to the innermost build and move into its entry once it finishes. Teardown runs all disposal
 * actions first and destroys the objects afterwards, so an action can still use any entry.
 */
#include "core/registry/service_registry.h"

#include "core/utils/logger.h"

#include <QString>

#include <stdexcept>

namespace lumivane {

namespace {
const Logger logger { "ServiceRegistry" };
}

ServiceRegistry::ServiceRegistry() = default;

ServiceRegistry::~ServiceRegistry()
{
    dispose();
}

void* ServiceRegistry::_find(const ProviderBase* key) const
{
    const auto it = _index.find(key);
    return it == _index.end() ? nullptr : _entries[it->second].object.get();
}

void ServiceRegistry::_beginBuild(const ProviderBase* key)
{
    // If A needs B and B needs A, the second request for A finds it still on the stack and throws.
    // Nothing has been pushed at that point, so the stack still matches the builds under way.
    for (const auto& building : _building) {
        if (building.key == key)
            throw std::logic_error(std::string("dépendance circulaire sur ") + key->name());
    }
    _building.push_back({ key, {} });
}

void ServiceRegistry::_abortBuild(const ProviderBase* key)
{
    Q_ASSERT(!_building.empty() && _building.back().key == key);
    Q_UNUSED(key);
    // An entry that failed to build exists for no one: its disposal actions must not run.
    _building.pop_back();
}

// An entry is appended when its build ends, so whatever was built during it already sits before
// it. The reverse walk of the teardown relies on this to release dependents before their
// dependencies.
void ServiceRegistry::_finishBuild(const ProviderBase* key, ErasedObject object)
{
    Q_ASSERT(!_building.empty() && _building.back().key == key);
    auto disposers = std::move(_building.back().disposers);
    _building.pop_back();
    // The size before the push is the new entry's position. It stays valid because entries are
    // only ever removed from the back.
    _index.emplace(key, _entries.size());
    _entries.push_back({ key, std::move(object), std::move(disposers) });
}

void ServiceRegistry::onDispose(std::function<void()> action)
{
    if (_building.empty())
        throw std::logic_error("onDispose appelé hors de la création d'une entrée");
    _building.back().disposers.push_back({ std::move(action), {} });
}

void ServiceRegistry::onDisposeAsync(std::function<QCoro::Task<>()> action)
{
    if (_building.empty())
        throw std::logic_error("onDisposeAsync appelé hors de la création d'une entrée");
    _building.back().disposers.push_back({ {}, std::move(action) });
}

void ServiceRegistry::_runDisposer(const Entry& entry, const Disposer& disposer)
{
    try {
        // A std::exception is logged and goes no further, so one failing action does not keep the
        // remaining ones from running.
        disposer.now();
    } catch (const std::exception& e) {
        logger.warning(QStringLiteral("Erreur lors de la libération de %1 : %2")
                           .arg(QString::fromUtf8(entry.key->name()), QString::fromUtf8(e.what())));
    }
}

void ServiceRegistry::_destroyEntries()
{
    // Out of the index before it goes, so that nothing can find an entry being destroyed.
    while (!_entries.empty()) {
        _index.erase(_entries.back().key);
        _entries.pop_back();
    }
}

QCoro::Task<> ServiceRegistry::disposeAsync()
{
    if (_disposed)
        co_return;
    // Set before the first suspension, so a second call to either form of disposal returns at once
    // instead of running the actions twice.
    _disposed = true;
    // By index: entries are only destroyed at the end, and none is added once disposed.
    for (std::size_t i = _entries.size(); i-- > 0;) {
        for (std::size_t d = _entries[i].disposers.size(); d-- > 0;) {
            const Disposer& disposer = _entries[i].disposers[d];
            if (disposer.now) {
                _runDisposer(_entries[i], disposer);
                continue;
            }
            try {
                co_await disposer.awaited();
            } catch (const std::exception& e) {
                logger.warning(QStringLiteral("Erreur lors de la libération de %1 : %2")
                                   .arg(QString::fromUtf8(_entries[i].key->name()),
                                       QString::fromUtf8(e.what())));
            }
        }
    }
    _destroyEntries();
}

void ServiceRegistry::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    for (auto it = _entries.rbegin(); it != _entries.rend(); ++it) {
        for (auto action = it->disposers.rbegin(); action != it->disposers.rend(); ++action) {
            // Nothing can be awaited here, so actions registered through onDisposeAsync are
            // skipped; only disposeAsync runs them.
            if (action->now)
                _runDisposer(*it, *action);
        }
    }
    _destroyEntries();
}

} // namespace lumivane
