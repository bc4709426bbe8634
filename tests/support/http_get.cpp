/*
 * Performs one GET on a nested event loop that ends with the finished reply or the time limit,
 * whichever comes first.
 */
#include "support/http_get.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

namespace lumivane::test {

HttpResult httpGet(const QString& url, std::chrono::milliseconds limit)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    HttpResult result;
    // Without an HTTP answer the attribute is invalid and toInt() gives 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    reply->deleteLater();
    return result;
}

} // namespace lumivane::test
