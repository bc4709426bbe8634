#pragma once

#include <QCoroTask>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumivane {

class ServiceRegistry;

class ProviderBase
{
public:
    explicit constexpr ProviderBase(const char* name)
        : _name(name)
    { }
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;
    const char* name() const { return _name; }

private:
    const char* _name;
};

// A registry entry: a global constant that names one long-lived object and says how to build
// it. The create function reads its dependencies from the registry and may register disposal
// actions with ServiceRegistry::onDispose. The kind of entry follows from T: a plain service,
// a Notifier<S> (controller with state), a StateCell<T> or an AsyncValue<T>.
template <class T> class Provider : public ProviderBase
{
public:
    using Create = std::function<std::unique_ptr<T>(ServiceRegistry&)>;

    Provider(const char* name, Create create)
        : ProviderBase(name)
        , _create(std::move(create))
    { }

    const Create& create() const { return _create; }

private:
    Create _create;
};

// The container of the program's long-lived objects. Each entry is created on its first read
// and kept until the registry is torn down; tearing down runs the disposal actions of the
// entries that exist, newest first, then destroys them newest first.
//
// A disposal action that must wait (stop FFmpeg, delete a session directory) is
// asynchronous: the orderly stop awaits it through disposeAsync(), on the running event
// loop; nothing here spins a loop of its own.
class ServiceRegistry
{
public:
    ServiceRegistry();
    ~ServiceRegistry();
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    template <class T> T& read(const Provider<T>& provider)
    {
        if (void* existing = _find(&provider))
            return *static_cast<T*>(existing);
        // An entry built during or after teardown would never be disposed (and a disposal
        // action that runs a nested event loop can let any code read the registry).
        if (_disposed)
            throw std::logic_error(
                std::string("registre déjà libéré, lecture de ") + provider.name());
        _beginBuild(&provider);
        std::unique_ptr<T> object;
        try {
            const auto overridden = _overrides.find(&provider);
            if (overridden != _overrides.end())
                object = std::unique_ptr<T>(static_cast<T*>(overridden->second(*this)));
            else
                object = provider.create()(*this);
        } catch (...) {
            _abortBuild(&provider);
            throw;
        }
        T* raw = object.get();
        _finishBuild(
            &provider, ErasedObject(object.release(), [](void* p) { delete static_cast<T*>(p); }));
        return *raw;
    }

    // Whether the entry has been created (reading it would not build it).
    bool contains(const ProviderBase& provider) const { return _index.count(&provider) != 0; }

    // Replaces how an entry is built; only before its first read (tests).
    template <class T>
    void overrideWith(const Provider<T>& provider, typename Provider<T>::Create create)
    {
        Q_ASSERT_X(!contains(provider), "ServiceRegistry::overrideWith", "entry already built");
        _overrides[&provider] = [create = std::move(create)](ServiceRegistry& registry) {
            return static_cast<void*>(create(registry).release());
        };
    }

    // Registers an action to run at teardown for the entry being built now.
    void onDispose(std::function<void()> action);
    // The same for an action that is awaited (disposeAsync); a synchronous dispose() cannot
    // wait and skips it, leaving the release to the entry's destructor.
    void onDisposeAsync(std::function<QCoro::Task<>()> action);

    // Runs the disposal actions, awaiting each asynchronous one, and destroys the entries,
    // newest first. Idempotent, also with dispose(). The registry must outlive the call.
    QCoro::Task<> disposeAsync();
    // Runs the synchronous disposal actions and destroys the entries, newest first.
    // Idempotent.
    void dispose();

private:
    using ErasedObject = std::unique_ptr<void, void (*)(void*)>;
    // One of the two is set.
    struct Disposer
    {
        std::function<void()> now;
        std::function<QCoro::Task<>()> awaited;
    };
    struct Entry
    {
        const ProviderBase* key;
        ErasedObject object;
        std::vector<Disposer> disposers;
    };
    struct Building
    {
        const ProviderBase* key;
        std::vector<Disposer> disposers;
    };

    void _runDisposer(const Entry& entry, const Disposer& disposer);
    void _destroyEntries();

    void* _find(const ProviderBase* key) const;
    void _beginBuild(const ProviderBase* key);
    void _abortBuild(const ProviderBase* key);
    void _finishBuild(const ProviderBase* key, ErasedObject object);

    std::vector<Entry> _entries;
    std::unordered_map<const ProviderBase*, std::size_t> _index;
    std::vector<Building> _building;
    std::unordered_map<const ProviderBase*, std::function<void*(ServiceRegistry&)>> _overrides;
    bool _disposed = false;
};

} // namespace lumivane
