#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace lumivane::test {

struct HttpResult
{
    int status = 0; // 0 when no answer came
    QByteArray body;
};

// GETs `url` with QNetworkAccessManager while the event loop keeps running (the server may
// live in the same thread), giving up after `limit`.
HttpResult httpGet(const QString& url, std::chrono::milliseconds limit = std::chrono::seconds(20));

} // namespace lumivane::test
