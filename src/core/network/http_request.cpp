/*
 * Answers questions about a parsed request: header lookup, the path inside the target, and that
 * path's decoded segments. pathSegments builds on path(), splits the result at slashes and decodes
 * each piece separately; one bad escape voids the whole list. Nothing is cached, so each call
 * works from the target again.
 */
#include "core/network/http_request.h"

namespace lumivane {

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<QByteArray> percentDecode(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%') {
            out.append(c);
            continue;
        }
        // Both digits must be there: "%4" has i + 2 = 2 and size 2, so it is rejected, while "%41"
        // gives 4 * 16 + 1 = 65, the letter A.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        const char decoded = static_cast<char>(high * 16 + low);
        if (decoded == '\0')
            return std::nullopt;
        out.append(decoded);
        i += 2;
    }
    return out;
}
} // namespace

std::optional<QByteArray> findHttpHeader(
    const QList<std::pair<QByteArray, QByteArray>>& headers, QByteArrayView name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

std::optional<QByteArray> HttpRequest::header(QByteArrayView name) const
{
    return findHttpHeader(headers, name);
}

QByteArray HttpRequest::path() const
{
    QByteArrayView rest(target);
    // Absolute form (a proxy-style request): drop "scheme://authority".
    const qsizetype scheme = rest.indexOf("://");
    if (!rest.startsWith('/') && scheme > 0) {
        rest = rest.sliced(scheme + 3);
        const qsizetype slash = rest.indexOf('/');
        rest = slash < 0 ? QByteArrayView("/") : rest.sliced(slash);
    }
    qsizetype end = rest.size();
    for (const char stop : { '?', '#' }) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    return rest.first(end).toByteArray();
}

std::optional<QStringList> HttpRequest::pathSegments() const
{
    QByteArray raw = path();
    if (raw.startsWith('/'))
        raw.remove(0, 1);
    QStringList segments;
    // "/a%2Fb/c" becomes "a/b" and "c". Empty parts are kept, so "/" gives one empty segment and
    // "/a/" gives "a" and an empty one.
    for (const QByteArray& part : raw.split('/')) {
        const std::optional<QByteArray> decoded = percentDecode(part);
        if (!decoded)
            return std::nullopt;
        segments.append(QString::fromUtf8(*decoded));
    }
    return segments;
}

} // namespace lumivane
