#pragma once

#include "features/discovery/data/dns_sd_browser.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

namespace lumivane::test {

// A DNS-SD browser that the test drives: it records what the source asks of it and emits
// the events the test hands it (on a later turn of the loop, like a real browser).
class FakeDnsSdBrowser : public DnsSdBrowser
{
    Q_OBJECT
public:
    explicit FakeDnsSdBrowser(QString serviceType)
        : serviceType(std::move(serviceType))
    { }

    QCoro::Task<> ready() override { co_return; }
    QCoro::Task<> startBrowsing() override
    {
        if (failToStart)
            throw std::runtime_error("échec simulé");
        browsing = true;
        co_return;
    }
    QCoro::Task<> stopBrowsing() override
    {
        browsing = false;
        co_return;
    }
    QCoro::Task<> resolve(DnsSdService service) override
    {
        resolveRequests.append(service.name);
        co_return;
    }
    std::optional<QString> cachedIpv4Address(const QString& host) const override
    {
        const auto found = addresses.constFind(host);
        return found == addresses.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }

    void emitEvent(DnsSdEventType type, DnsSdService service)
    {
        Q_EMIT eventReceived(DnsSdEvent { type, std::move(service) });
    }
    void found(const QString& name)
    {
        emitEvent(DnsSdEventType::serviceFound, DnsSdService { name });
    }
    void resolved(
        const QString& name, const QString& host, int port, QHash<QString, QString> attributes = {})
    {
        emitEvent(DnsSdEventType::serviceResolved,
            DnsSdService { name, host, port, std::move(attributes) });
    }
    void lost(const QString& name)
    {
        emitEvent(DnsSdEventType::serviceLost, DnsSdService { name });
    }
    void firstRoundAnswered()
    {
        Q_EMIT eventReceived(DnsSdEvent { DnsSdEventType::firstRoundAnswered, std::nullopt });
    }

    QString serviceType;
    bool failToStart = false;
    bool browsing = false;
    QStringList resolveRequests;
    QHash<QString, QString> addresses; // host name (no final dot) -> IPv4 text
};

// Makes fake browsers for an MdnsDiscoverySource and keeps track of the latest per type.
struct FakeBrowserFactory
{
    QHash<QString, QPointer<FakeDnsSdBrowser>> latest;
    QStringList failingTypes;
    int created = 0;

    auto factory()
    {
        return [this](const QString& type) -> std::unique_ptr<DnsSdBrowser> {
            auto browser = std::make_unique<FakeDnsSdBrowser>(type);
            browser->failToStart = failingTypes.contains(type);
            latest.insert(type, browser.get());
            ++created;
            return browser;
        };
    }
    FakeDnsSdBrowser* cast() const { return latest.value(QStringLiteral("_googlecast._tcp")); }
    FakeDnsSdBrowser* airPlay() const { return latest.value(QStringLiteral("_airplay._tcp")); }
};

} // namespace lumivane::test
