#pragma once

#include <QObject>

namespace lumivane {

// What a held HTTP answer waits for: the owner of a resource that is not ready yet (a segment
// still being encoded) emits woke() whenever something changed, and every connection holding
// a request for it asks its handler again.
class HttpWake : public QObject
{
    Q_OBJECT
public:
    explicit HttpWake(QObject* parent = nullptr)
        : QObject(parent)
    { }

Q_SIGNALS:
    void woke();
};

} // namespace lumivane
