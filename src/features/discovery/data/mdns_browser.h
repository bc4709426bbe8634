#pragma once

#include "features/discovery/data/dns_sd_browser.h"

#include <QPointer>
#include <QString>

namespace lumivane {

class MdnsQuerier;

// A DNS-SD browser for one service type over the program's own multicast DNS querier. Several
// browsers share one querier (one socket, one cache).
class MdnsBrowser : public DnsSdBrowser
{
    Q_OBJECT
public:
    MdnsBrowser(MdnsQuerier* querier, QString serviceType, QObject* parent = nullptr);
    ~MdnsBrowser() override;

    QCoro::Task<> ready() override;
    QCoro::Task<> startBrowsing() override;
    QCoro::Task<> stopBrowsing() override;
    QCoro::Task<> resolve(DnsSdService service) override;
    std::optional<QString> cachedIpv4Address(const QString& host) const override;

private:
    QPointer<MdnsQuerier> _querier;
    QString _serviceType;
    bool _browsing = false;
};

} // namespace lumivane
