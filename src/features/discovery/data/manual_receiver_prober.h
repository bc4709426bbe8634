#pragma once

#include "domain/cast_protocol_type.h"
#include "features/discovery/domain/tv_receiver.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace lumivane {

// Turns an address typed by the user into a manual receiver and tells whether something
// accepts a TCP connection on the port typed with it ("host:port"), else on the protocol's
// default port. Stateless.
class ManualReceiverProber
{
public:
    static constexpr std::chrono::milliseconds connectTimeout { 2000 };

    struct Result
    {
        bool reachable = false;
        TvReceiver receiver;
    };

    virtual ~ManualReceiverProber() = default;

    // Never fails: an unreachable, refused or unresolvable address only gives reachable false.
    virtual QCoro::Task<Result> probe(QString name, QString ip, CastProtocolType protocol);
};

} // namespace lumivane
