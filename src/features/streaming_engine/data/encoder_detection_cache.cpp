/*
 * Keeps the outcome of hardware encoder detection on disk, so that it can be looked up by the
 * FFmpeg binary it was found with. A caller builds a key with keyOf and passes it to load; after a
 * fresh detection it passes the same key to store. The object holds only the directory, so each
 * load goes back to the file. A missing, stale, foreign or malformed entry is simply no answer,
 * which means detecting again.
 */
#include "features/streaming_engine/data/encoder_detection_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
std::optional<HwAccelerator> acceleratorNamed(const std::string& name)
{
    for (HwAccelerator accelerator : allHwAccelerators) {
        // Compared through the same function that store writes with, so a stored name reads back
        // as its accelerator. A name that matches none gives nullopt.
        if (hwAcceleratorName(accelerator).toStdString() == name)
            return accelerator;
    }
    return std::nullopt;
}
} // namespace

EncoderDetectionCache::EncoderDetectionCache(QString directory)
    : _directory(std::move(directory))
{ }

QString EncoderDetectionCache::defaultDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return base.isEmpty() ? QString() : base + u"/lumivane"_s;
}

EncoderDetectionCache::Key EncoderDetectionCache::keyOf(
    const QString& binary, const QByteArray& versionOutput)
{
    const QFileInfo info(binary);
    Key key;
    // The canonical path resolves symbolic links, and is empty when the file does not exist; the
    // path as given then stands in, with -1 for size and time.
    key.binary = info.canonicalFilePath().isEmpty() ? binary : info.canonicalFilePath();
    key.size = info.exists() ? info.size() : -1;
    key.modifiedMs = info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
    key.version = QString::fromUtf8(versionOutput.left(versionOutput.indexOf('\n'))).trimmed();
    return key;
}

QString EncoderDetectionCache::filePath() const
{
    return _directory.isEmpty() ? QString() : _directory + u"/encoder.json"_s;
}

std::optional<HwAccelerator> EncoderDetectionCache::load(const Key& key, const QDateTime& now) const
{
    // Without a version the key could not tell one build from another, so neither load nor store
    // accepts it.
    if (_directory.isEmpty() || key.version.isEmpty())
        return std::nullopt;
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes)
        return std::nullopt;
    // With exceptions switched off, a syntax error yields a discarded value, which the object
    // check below turns away.
    const nlohmann::json json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    // at() throws on a missing field and get() on a wrong type; both end in the catch below.
    try {
        Key stored;
        stored.binary = QString::fromStdString(json.at("ffmpeg").get<std::string>());
        stored.size = json.at("size").get<qint64>();
        stored.modifiedMs = json.at("modified").get<qint64>();
        stored.version = QString::fromStdString(json.at("version").get<std::string>());
        const qint64 detectedAt = json.at("detectedAt").get<qint64>();
        const qint64 age = now.toMSecsSinceEpoch() - detectedAt;
        // A negative age means the clock was set back since; such an entry would otherwise outlive
        // its seven days.
        if (!(stored == key) || age < 0
            || age > std::chrono::duration_cast<std::chrono::milliseconds>(timeToLive).count())
            return std::nullopt;
        return acceleratorNamed(json.at("encoder").get<std::string>());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

bool EncoderDetectionCache::store(
    const Key& key, HwAccelerator accelerator, const QDateTime& now) const
{
    if (_directory.isEmpty() || key.version.isEmpty())
        return false;
    if (!QDir().mkpath(_directory))
        return false;
    QFile::setPermissions(
        _directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    nlohmann::ordered_json json;
    json["ffmpeg"] = key.binary.toStdString();
    json["size"] = key.size;
    json["modified"] = key.modifiedMs;
    json["version"] = key.version.toStdString();
    json["encoder"] = hwAcceleratorName(accelerator).toStdString();
    json["detectedAt"] = now.toMSecsSinceEpoch();
    // Written to a temporary file and renamed by commit, so a failed write leaves the previous
    // entry whole. commit also reports an earlier write error.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Owner only from the start: the temporary file is what gets renamed into place.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Invalid UTF-8 is replaced here; the default handler would throw.
    const std::string text = json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
}

void EncoderDetectionCache::forget() const
{
    if (!_directory.isEmpty())
        QFile::remove(filePath());
}

} // namespace lumivane
