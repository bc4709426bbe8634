/*
 * Turns the raw texts the desktop passes in into one normalized list of file paths per batch.
 * start installs the channel handler, asks the host for files it still holds, joins them to the
 * launch arguments and delivers the result; later batches come through _handleMethodCall. Both
 * routes use normalizeIncomingFilePaths, which calls filePathFromUri for file URIs, and an empty
 * result is not delivered. The shared _alive flag lets start notice that the service was destroyed
 * while it waited for the host.
 */
#include "core/lifecycle/external_file_open_service.h"

#include "core/lifecycle/open_files_channel.h"
#include "core/utils/logger.h"

#include <QSet>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "ExternalFileOpenService" };

bool isDriveLetter(QStringView segment)
{
    // ASCII letters only: "C:" passes, "É:" and "CD:" do not.
    return segment.size() == 2 && segment[1] == u':' && segment[0].isLetter()
        && segment[0].unicode() < 0x80;
}

// Characters a Windows file name cannot hold; in a decoded segment they mean the URI escaped
// something that is not part of a name.
bool hasWindowsReservedCharacter(QStringView segment)
{
    for (const QChar c : segment) {
        if (c.unicode() < 0x20 || QStringView(u"\"*/:<>?\\|").contains(c))
            return true;
    }
    return false;
}

QString unquoted(QString text)
{
    // The length test keeps a lone quote mark from counting as both ends. One pair is removed, and
    // blanks just inside it go too.
    if (text.size() >= 2
        && ((text.startsWith(u'"') && text.endsWith(u'"'))
            || (text.startsWith(u'\'') && text.endsWith(u'\''))))
        return text.mid(1, text.size() - 2).trimmed();
    return text;
}
} // namespace

std::optional<QString> filePathFromUri(const QString& uri, FilePathStyle style)
{
    const QUrl url(uri);
    if (!url.isValid() || url.scheme() != u"file"_s || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    QString host = url.host(QUrl::FullyDecoded);
    // This name means the local machine, so it is treated like an empty host and not as a network
    // share.
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        host.clear();

    // Split before decoding, so an escaped separator stays inside its segment.
    const QStringList encoded = url.path(QUrl::FullyEncoded).split(u'/');
    QStringList segments;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        // The empty text before the leading slash is not a segment.
        if (i == 0 && encoded[i].isEmpty())
            continue;
        segments.append(QUrl::fromPercentEncoding(encoded[i].toUtf8()));
    }

    if (style == FilePathStyle::posix) {
        if (!host.isEmpty())
            return std::nullopt;
        // "a%2Fb" decodes to the single segment "a/b", which would read as two names once joined,
        // so the URI is refused.
        for (const QString& segment : segments) {
            if (segment.contains(u'/') || segment.contains(QChar(0)))
                return std::nullopt;
        }
        return u"/"_s + segments.join(u'/');
    }

    // The drive segment skips the reserved-character check, as its colon would fail it. With a
    // host, "C:" is an ordinary segment and is refused.
    const bool hasDrive = host.isEmpty() && !segments.isEmpty() && isDriveLetter(segments.first());
    for (qsizetype i = hasDrive ? 1 : 0; i < segments.size(); ++i) {
        if (hasWindowsReservedCharacter(segments[i]))
            return std::nullopt;
    }
    QString path;
    if (!host.isEmpty())
        path = u"\\\\"_s + host + u"\\"_s;
    else if (!hasDrive)
        path = u"\\"_s;
    path += segments.join(u'\\');
    // "C:" alone names the drive's current directory; the URI meant its root.
    if (hasDrive && segments.size() == 1)
        path += u'\\';
    return path;
}

ExternalFileOpenService::ExternalFileOpenService(
    QStringList initialPaths, OpenFilesChannel* channel, PathsReceived onPathsReceived)
    : _initialPaths(std::move(initialPaths))
    , _channel(channel)
    , _onPathsReceived(std::move(onPathsReceived))
{ }

ExternalFileOpenService::~ExternalFileOpenService()
{
    *_alive = false;
    // The handler captures this, so it must leave the channel before the service goes.
    if (_started && _channel)
        _channel->setAppHandler({});
}

QCoro::Task<> ExternalFileOpenService::start()
{
    if (_started)
        co_return;
    _started = true;
    const std::shared_ptr<bool> alive = _alive;
    QStringList items = _initialPaths;
    if (_channel) {
        // Installed before the host is asked, so a batch arriving during the wait still finds a
        // handler.
        _channel->setAppHandler([this](QString method, QVariant argument) {
            return _handleMethodCall(std::move(method), std::move(argument));
        });
        try {
            const QVariant answer = co_await _channel->invokeHostMethod(u"getInitialFiles"_s);
            if (!*alive)
                co_return;
            if (answer.canConvert<QStringList>())
                items += answer.toStringList();
        } catch (const std::exception& error) {
            if (!*alive)
                co_return;
            logger.debug(
                u"getInitialFiles sans réponse : %1"_s.arg(QString::fromUtf8(error.what())));
        }
    }
    // Launch arguments and host answer form one batch, so a file named in both is delivered once;
    // if the host call fails, the arguments are still delivered.
    const QStringList paths = normalizeIncomingFilePaths(items);
    if (!paths.isEmpty())
        co_await _onPathsReceived(paths);
}

QCoro::Task<> ExternalFileOpenService::dispose()
{
    if (!_started)
        co_return;
    _started = false;
    if (_channel)
        _channel->setAppHandler({});
}

QCoro::Task<QVariant> ExternalFileOpenService::_handleMethodCall(QString method, QVariant argument)
{
    // The exact type is tested because a plain string also converts to a string list and would
    // pass a looser check.
    const bool isList = argument.typeId() == QMetaType::QVariantList
        || argument.typeId() == QMetaType::QStringList;
    if (method != u"onFilesOpened"_s || !isList)
        co_return QVariant();
    QStringList texts;
    if (argument.typeId() == QMetaType::QStringList) {
        texts = argument.toStringList();
    } else {
        for (const QVariant& element : argument.toList()) {
            if (element.typeId() == QMetaType::QString)
                texts.append(element.toString());
        }
    }
    const QStringList paths = normalizeIncomingFilePaths(texts);
    logger.info(u"Fichiers reçus d'un second lancement : %1"_s.arg(paths.join(u", "_s)));
    if (!paths.isEmpty())
        co_await _onPathsReceived(paths);
    co_return QVariant();
}

QStringList ExternalFileOpenService::normalizeIncomingFilePaths(
    const QStringList& items, FilePathStyle style)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& item : items) {
        QString text = item.trimmed();
        if (text.isEmpty())
            continue;
        // Unquoting comes before the dash test, so a quoted "-x" is dropped as well.
        text = unquoted(text);
        if (text.isEmpty() || text.startsWith(u'-'))
            continue;
        if (text.toLower().startsWith(u"file://"_s)) {
            const std::optional<QString> path = filePathFromUri(text, style);
            if (!path || path->isEmpty())
                continue;
            text = *path;
        }
        if (seen.contains(text))
            continue;
        seen.insert(text);
        result.append(text);
    }
    return result;
}

} // namespace lumivane
