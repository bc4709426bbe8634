#include "l10n/app_localizations.h"

#include "l10n/catalogue_message_ids.h"

#include <QHash>
#include <QTranslator>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
// Named by the compiler when an accessor asks for an id that lumivane_en.ts lacks.
void messageIdMissingFromTheEnglishCatalogue()
{ }

QString retiredCodeReplacement(const QString& code)
{
    static const QHash<QString, QString> replacements {
        { u"iw"_s, u"he"_s },
        { u"in"_s, u"id"_s },
        { u"ji"_s, u"yi"_s },
        { u"jw"_s, u"jv"_s },
        { u"mo"_s, u"ro"_s },
    };
    return replacements.value(code, code);
}

// One translator per language for the life of the process: catalogues never change.
std::shared_ptr<const QTranslator> translatorFor(const QString& code)
{
    static QHash<QString, std::shared_ptr<const QTranslator>> loaded;
    if (const auto found = loaded.constFind(code); found != loaded.constEnd())
        return *found;
    auto translator = std::make_shared<QTranslator>();
    if (!translator->load(AppLocalizations::catalogueFile(code)))
        throw std::logic_error("catalogue absent du programme : " + code.toStdString());
    loaded.insert(code, translator);
    return translator;
}
} // namespace

class AppLocalizations::Key
{
public:
    // Implicit, so that an accessor passes its QT_TRID_NOOP id as it is.
    consteval Key(const char* id)
        : _id(id)
    {
        if (!std::binary_search(
                catalogue::messageIds.begin(), catalogue::messageIds.end(), std::string_view(id)))
            messageIdMissingFromTheEnglishCatalogue();
    }
    const char* id() const { return _id; }

private:
    const char* _id;
};

UnsupportedLocaleError::UnsupportedLocaleError(const QString& locale)
    : std::invalid_argument("AppLocalizations.load() called for an unsupported locale: \""
        + locale.toStdString() + "\". The supported languages are: "
        + AppLocalizations::supportedLanguageCodes().join(u", "_s).toStdString() + ".")
    , _locale(locale)
{ }

const QStringList& AppLocalizations::supportedLanguageCodes()
{
    static const QStringList codes { u"ar"_s, u"de"_s, u"en"_s, u"es"_s, u"fr"_s, u"hi"_s, u"pt"_s,
        u"zh"_s };
    return codes;
}

const QStringList& AppLocalizations::keys()
{
    static const QStringList all = [] {
        QStringList ids;
        ids.reserve(qsizetype(catalogue::messageIds.size()));
        for (const std::string_view id : catalogue::messageIds)
            ids << QString::fromLatin1(id.data(), qsizetype(id.size()));
        return ids;
    }();
    return all;
}

QString AppLocalizations::languageCodeOf(QStringView localeName)
{
    qsizetype end = 0;
    while (end < localeName.size() && localeName.at(end).isLetter())
        ++end;
    return retiredCodeReplacement(localeName.first(end).toString().toLower());
}

bool AppLocalizations::isSupported(const QLocale& locale)
{
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return false;
    return supportedLanguageCodes().contains(QLocale::languageToCode(locale.language()));
}

bool AppLocalizations::isSupported(QStringView localeName)
{
    return supportedLanguageCodes().contains(languageCodeOf(localeName));
}

AppLocalizations AppLocalizations::load(const QLocale& locale)
{
    if (!isSupported(locale))
        throw UnsupportedLocaleError(locale.name());
    const QString code = QLocale::languageToCode(locale.language());
    return AppLocalizations(code, translatorFor(code));
}

AppLocalizations AppLocalizations::load(QStringView localeName)
{
    if (!isSupported(localeName))
        throw UnsupportedLocaleError(localeName.toString());
    const QString code = languageCodeOf(localeName);
    return AppLocalizations(code, translatorFor(code));
}

QString AppLocalizations::catalogueFile(const QString& languageCode)
{
    return u":/i18n/lumivane_"_s + languageCode + u".qm"_s;
}

QString AppLocalizations::errorMessageKey(CastErrorCode code)
{
    switch (code) {
    case CastErrorCode::noVideoSelected:
        return u"errorNoVideoSelected"_s;
    case CastErrorCode::noTvSelected:
        return u"errorNoTvSelected"_s;
    case CastErrorCode::fileNotFound:
        return u"errorFileNotFound"_s;
    case CastErrorCode::tvUnreachable:
        return u"errorTvUnreachable"_s;
    case CastErrorCode::tvTimeout:
        return u"errorTvTimeout"_s;
    case CastErrorCode::airPlayPinRequired:
        return u"errorAirPlayPinRequired"_s;
    case CastErrorCode::tvRejectedMedia:
        return u"errorTvRejectedMedia"_s;
    case CastErrorCode::videoPreparationFailed:
        return u"errorVideoPreparationFailed"_s;
    case CastErrorCode::localNetworkUnavailable:
        return u"errorLocalNetworkUnavailable"_s;
    case CastErrorCode::unknownPlaybackError:
        return u"errorUnknownPlayback"_s;
    }
    return u"errorUnknownPlayback"_s;
}

AppLocalizations::AppLocalizations(
    QString languageCode, std::shared_ptr<const QTranslator> translator)
    : _languageCode(std::move(languageCode))
    , _translator(std::move(translator))
{ }

std::optional<QString> AppLocalizations::text(QStringView key) const
{
    if (!keys().contains(key))
        return std::nullopt;
    return _lookup(key.toUtf8().constData());
}

QString AppLocalizations::errorMessage(
    CastErrorCode code, const std::optional<QString>& errorArg) const
{
    if (code == CastErrorCode::fileNotFound)
        return errorFileNotFound(errorArg.value_or(QString()));
    return _lookup(errorMessageKey(code).toUtf8().constData());
}

QString AppLocalizations::_text(Key key) const
{
    return _lookup(key.id());
}

QString AppLocalizations::_lookup(const char* key) const
{
    // Id-based catalogues are keyed by the message id alone, without a context, as qsTrId
    // looks them up.
    return _translator->translate(nullptr, key);
}

QString AppLocalizations::_fill(Key key, QStringView placeholder, const QString& value) const
{
    const QString text = _text(key);
    const qsizetype at = text.indexOf(placeholder);
    if (at < 0)
        return text;
    return text.first(at) + value + text.sliced(at + placeholder.size());
}

QString AppLocalizations::accentColor() const
{
    //% "Accent color"
    return _text(QT_TRID_NOOP("accentColor"));
}

QString AppLocalizations::add() const
{
    //% "Add"
    return _text(QT_TRID_NOOP("add"));
}

QString AppLocalizations::addFolder() const
{
    //% "Add folder"
    return _text(QT_TRID_NOOP("addFolder"));
}

QString AppLocalizations::addMovieOrVideo() const
{
    //% "Add a movie or video"
    return _text(QT_TRID_NOOP("addMovieOrVideo"));
}

QString AppLocalizations::addSubtitleFile() const
{
    //% "Add file"
    return _text(QT_TRID_NOOP("addSubtitleFile"));
}

QString AppLocalizations::addTvByIp() const
{
    //% "Add TV by IP"
    return _text(QT_TRID_NOOP("addTvByIp"));
}

QString AppLocalizations::addTvManually() const
{
    //% "Add a TV manually"
    return _text(QT_TRID_NOOP("addTvManually"));
}

QString AppLocalizations::advancedInfo() const
{
    //% "Advanced info"
    return _text(QT_TRID_NOOP("advancedInfo"));
}

QString AppLocalizations::appearance() const
{
    //% "Appearance"
    return _text(QT_TRID_NOOP("appearance"));
}

QString AppLocalizations::audioAndSubtitles() const
{
    //% "Audio & Subs"
    return _text(QT_TRID_NOOP("audioAndSubtitles"));
}

QString AppLocalizations::audioLanguage() const
{
    //% "Audio language"
    return _text(QT_TRID_NOOP("audioLanguage"));
}

QString AppLocalizations::autoplay() const
{
    //% "Auto-next"
    return _text(QT_TRID_NOOP("autoplay"));
}

QString AppLocalizations::autoplayTooltip() const
{
    //% "Automatically play the next video when finished"
    return _text(QT_TRID_NOOP("autoplayTooltip"));
}

QString AppLocalizations::burnInSubtitlesSubtitle() const
{
    //% "Enable if your TV does not display subtitles on its own."
    return _text(QT_TRID_NOOP("burnInSubtitlesSubtitle"));
}

QString AppLocalizations::burnInSubtitlesTitle() const
{
    //% "Burn subtitles into video"
    return _text(QT_TRID_NOOP("burnInSubtitlesTitle"));
}

QString AppLocalizations::burnInSubtitlesUnavailable() const
{
    //% "Unavailable with the current FFmpeg build on this device (subtitles already work without
    // this option)."
    return _text(QT_TRID_NOOP("burnInSubtitlesUnavailable"));
}

QString AppLocalizations::cancel() const
{
    //% "Cancel"
    return _text(QT_TRID_NOOP("cancel"));
}

QString AppLocalizations::castStoppedOnTv() const
{
    //% "Stopped on the TV"
    return _text(QT_TRID_NOOP("castStoppedOnTv"));
}

QString AppLocalizations::castTakenOver(const QString& tvName) const
{
    //% "Another device took over {tvName}"
    return _fill(QT_TRID_NOOP("castTakenOver"), u"{tvName}", tvName);
}

QString AppLocalizations::endReasonMessage(CastEndReason reason, const QString& tvName) const
{
    switch (reason) {
    case CastEndReason::takenOver:
        return castTakenOver(tvName);
    case CastEndReason::stoppedOnTv:
        return castStoppedOnTv();
    }
    return castStoppedOnTv();
}

QString AppLocalizations::cantSeeTvSubtitle() const
{
    //% "Make sure your TV is turned on and connected to the same Wi-Fi network as this device."
    return _text(QT_TRID_NOOP("cantSeeTvSubtitle"));
}

QString AppLocalizations::chooseVideo() const
{
    //% "Choose a video"
    return _text(QT_TRID_NOOP("chooseVideo"));
}

QString AppLocalizations::clearList() const
{
    //% "Clear list"
    return _text(QT_TRID_NOOP("clearList"));
}

QString AppLocalizations::codecs() const
{
    //% "Codecs"
    return _text(QT_TRID_NOOP("codecs"));
}

QString AppLocalizations::colorAmber() const
{
    //% "Amber"
    return _text(QT_TRID_NOOP("colorAmber"));
}

QString AppLocalizations::colorCopper() const
{
    //% "Copper"
    return _text(QT_TRID_NOOP("colorCopper"));
}

QString AppLocalizations::colorCoral() const
{
    //% "Coral"
    return _text(QT_TRID_NOOP("colorCoral"));
}

QString AppLocalizations::colorCyan() const
{
    //% "Blue"
    return _text(QT_TRID_NOOP("colorCyan"));
}

QString AppLocalizations::colorMint() const
{
    //% "Mint"
    return _text(QT_TRID_NOOP("colorMint"));
}

QString AppLocalizations::colorViolet() const
{
    //% "Violet"
    return _text(QT_TRID_NOOP("colorViolet"));
}

QString AppLocalizations::compatibilityFallbackBanner() const
{
    //% "Format not supported by this TV — converting automatically, this may take a few seconds…"
    return _text(QT_TRID_NOOP("compatibilityFallbackBanner"));
}

QString AppLocalizations::compatibilityModeBadge() const
{
    //% "Compatibility mode"
    return _text(QT_TRID_NOOP("compatibilityModeBadge"));
}

QString AppLocalizations::connectingToTv(const QString& tvName) const
{
    //% "Connecting to {tvName}…"
    return _fill(QT_TRID_NOOP("connectingToTv"), u"{tvName}", tvName);
}

QString AppLocalizations::conversionAlways() const
{
    //% "Always convert"
    return _text(QT_TRID_NOOP("conversionAlways"));
}

QString AppLocalizations::conversionAutomatic() const
{
    //% "Automatic"
    return _text(QT_TRID_NOOP("conversionAutomatic"));
}

QString AppLocalizations::conversionNever() const
{
    //% "Send files as they are"
    return _text(QT_TRID_NOOP("conversionNever"));
}

QString AppLocalizations::convertingVideoBanner() const
{
    //% "Adapting video format for your TV, please wait…"
    return _text(QT_TRID_NOOP("convertingVideoBanner"));
}

QString AppLocalizations::copyAddress() const
{
    //% "Copy address"
    return _text(QT_TRID_NOOP("copyAddress"));
}

QString AppLocalizations::dropVideosDesktop() const
{
    //% "Drag and drop your videos here or choose them from your computer."
    return _text(QT_TRID_NOOP("dropVideosDesktop"));
}

QString AppLocalizations::dropVideosHere() const
{
    //% "Drop your videos here"
    return _text(QT_TRID_NOOP("dropVideosHere"));
}

QString AppLocalizations::enterIp() const
{
    //% "Enter IP"
    return _text(QT_TRID_NOOP("enterIp"));
}

QString AppLocalizations::errorAirPlayPinRequired() const
{
    //% "This TV requires an AirPlay pairing code, which is not supported yet."
    return _text(QT_TRID_NOOP("errorAirPlayPinRequired"));
}

QString AppLocalizations::errorFileNotFound(const QString& fileName) const
{
    //% "The video \"{fileName}\" could not be found. It may have been moved or deleted."
    return _fill(QT_TRID_NOOP("errorFileNotFound"), u"{fileName}", fileName);
}

QString AppLocalizations::errorLabel() const
{
    //% "Error"
    return _text(QT_TRID_NOOP("errorLabel"));
}

QString AppLocalizations::errorLocalNetworkUnavailable() const
{
    //% "Local Wi-Fi connection unavailable. Make sure you are connected to Wi-Fi and try again."
    return _text(QT_TRID_NOOP("errorLocalNetworkUnavailable"));
}

QString AppLocalizations::errorNoTvSelected() const
{
    //% "Select your TV above first (or add it by IP)."
    return _text(QT_TRID_NOOP("errorNoTvSelected"));
}

QString AppLocalizations::errorNoVideoSelected() const
{
    //% "Add a video to your list first to start playing."
    return _text(QT_TRID_NOOP("errorNoVideoSelected"));
}

QString AppLocalizations::errorTvRejectedMedia() const
{
    //% "Your TV couldn't play this video. Make sure both devices are on the same Wi-Fi or try
    // another format."
    return _text(QT_TRID_NOOP("errorTvRejectedMedia"));
}

QString AppLocalizations::errorTvTimeout() const
{
    //% "Your TV is taking too long to respond. Make sure it is turned on and try again."
    return _text(QT_TRID_NOOP("errorTvTimeout"));
}

QString AppLocalizations::errorTvUnreachable() const
{
    //% "Unable to reach your TV. Make sure it is turned on and connected to the same Wi-Fi."
    return _text(QT_TRID_NOOP("errorTvUnreachable"));
}

QString AppLocalizations::errorUnknownPlayback() const
{
    //% "Something went wrong while playing on your TV. Please try again in a moment."
    return _text(QT_TRID_NOOP("errorUnknownPlayback"));
}

QString AppLocalizations::errorVideoPreparationFailed() const
{
    //% "Unable to prepare this video for your TV. The file may be damaged or in an unsupported
    // format."
    return _text(QT_TRID_NOOP("errorVideoPreparationFailed"));
}

QString AppLocalizations::expandWindow() const
{
    //% "Expand window"
    return _text(QT_TRID_NOOP("expandWindow"));
}

QString AppLocalizations::importingVideoBanner() const
{
    //% "Preparing your video, please wait…"
    return _text(QT_TRID_NOOP("importingVideoBanner"));
}

QString AppLocalizations::importingVideoShort() const
{
    //% "Importing…"
    return _text(QT_TRID_NOOP("importingVideoShort"));
}

QString AppLocalizations::language() const
{
    //% "Language"
    return _text(QT_TRID_NOOP("language"));
}

QString AppLocalizations::languageAndSubtitles() const
{
    //% "Audio & Subtitles"
    return _text(QT_TRID_NOOP("languageAndSubtitles"));
}

QString AppLocalizations::languageSystem() const
{
    //% "System (default)"
    return _text(QT_TRID_NOOP("languageSystem"));
}

QString AppLocalizations::legalAndPrivacy() const
{
    //% "Legal & Privacy"
    return _text(QT_TRID_NOOP("legalAndPrivacy"));
}

QString AppLocalizations::legalNotice() const
{
    //% "Legal Notice"
    return _text(QT_TRID_NOOP("legalNotice"));
}

QString AppLocalizations::localServerWifi() const
{
    //% "Local server (Wi-Fi)"
    return _text(QT_TRID_NOOP("localServerWifi"));
}

QString AppLocalizations::mediaEngineNotice() const
{
    //% "Media engine: FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC)."
    return _text(QT_TRID_NOOP("mediaEngineNotice"));
}

QString AppLocalizations::miniWindowMode() const
{
    //% "Mini window mode"
    return _text(QT_TRID_NOOP("miniWindowMode"));
}

QString AppLocalizations::myTv() const
{
    //% "My TV"
    return _text(QT_TRID_NOOP("myTv"));
}

QString AppLocalizations::myVideos() const
{
    //% "My videos"
    return _text(QT_TRID_NOOP("myVideos"));
}

QString AppLocalizations::nextVideo() const
{
    //% "Next video"
    return _text(QT_TRID_NOOP("nextVideo"));
}

QString AppLocalizations::noTvDetected() const
{
    //% "No TV detected yet. Make sure it is turned on and on the same Wi-Fi."
    return _text(QT_TRID_NOOP("noTvDetected"));
}

QString AppLocalizations::noTvSelected() const
{
    //% "No TV selected"
    return _text(QT_TRID_NOOP("noTvSelected"));
}

QString AppLocalizations::noVideoInList() const
{
    //% "No video in list"
    return _text(QT_TRID_NOOP("noVideoInList"));
}

QString AppLocalizations::noVideoRecognized() const
{
    //% "No supported video found in this drop."
    return _text(QT_TRID_NOOP("noVideoRecognized"));
}

QString AppLocalizations::none() const
{
    //% "None"
    return _text(QT_TRID_NOOP("none"));
}

QString AppLocalizations::originalVideoLanguage() const
{
    //% "Original video language"
    return _text(QT_TRID_NOOP("originalVideoLanguage"));
}

QString AppLocalizations::pausedOnTv(const QString& tvName) const
{
    //% "Paused on {tvName}"
    return _fill(QT_TRID_NOOP("pausedOnTv"), u"{tvName}", tvName);
}

QString AppLocalizations::planForTv() const
{
    //% "Plan for this TV"
    return _text(QT_TRID_NOOP("planForTv"));
}

QString AppLocalizations::playbackError() const
{
    //% "Unable to play this video on TV"
    return _text(QT_TRID_NOOP("playbackError"));
}

QString AppLocalizations::playbackFinished() const
{
    //% "Playback finished"
    return _text(QT_TRID_NOOP("playbackFinished"));
}

QString AppLocalizations::playingOnTv(const QString& tvName) const
{
    //% "Playing on {tvName}"
    return _fill(QT_TRID_NOOP("playingOnTv"), u"{tvName}", tvName);
}

QString AppLocalizations::playlistEnded() const
{
    //% "All the videos in your list have been played."
    return _text(QT_TRID_NOOP("playlistEnded"));
}

QString AppLocalizations::itemProblem(MediaItemProblem problem) const
{
    switch (problem) {
    case MediaItemProblem::fileNotFound:
        //% "File not found"
        return _text(QT_TRID_NOOP("itemFileNotFound"));
    case MediaItemProblem::noVideoStream:
        //% "No video stream"
        return _text(QT_TRID_NOOP("itemNoVideoStream"));
    case MediaItemProblem::notMediaFile:
        //% "Not a readable media file"
        return _text(QT_TRID_NOOP("itemNotMediaFile"));
    }
    return _text(QT_TRID_NOOP("itemNotMediaFile"));
}

QString AppLocalizations::playlistRepaired() const
{
    //% "Your list was repaired: entries that could not be read were left out."
    return _text(QT_TRID_NOOP("playlistRepaired"));
}

QString AppLocalizations::preparingVideo() const
{
    //% "Preparing video on TV…"
    return _text(QT_TRID_NOOP("preparingVideo"));
}

QString AppLocalizations::previousVideo() const
{
    //% "Previous video"
    return _text(QT_TRID_NOOP("previousVideo"));
}

QString AppLocalizations::privacyPolicy() const
{
    //% "Privacy Policy"
    return _text(QT_TRID_NOOP("privacyPolicy"));
}

QString AppLocalizations::readyToCastOn(const QString& tvName) const
{
    //% "Ready to cast on {tvName}"
    return _fill(QT_TRID_NOOP("readyToCastOn"), u"{tvName}", tvName);
}

QString AppLocalizations::remoteControl() const
{
    //% "Remote control"
    return _text(QT_TRID_NOOP("remoteControl"));
}

QString AppLocalizations::remove() const
{
    //% "Remove"
    return _text(QT_TRID_NOOP("remove"));
}

QString AppLocalizations::removeFromList() const
{
    //% "Remove from list"
    return _text(QT_TRID_NOOP("removeFromList"));
}

QString AppLocalizations::resumedAt(const QString& time) const
{
    //% "Resumed at {time}"
    return _fill(QT_TRID_NOOP("resumedAt"), u"{time}", time);
}

QString AppLocalizations::startOver() const
{
    //% "Start over"
    return _text(QT_TRID_NOOP("startOver"));
}

QString AppLocalizations::removeTv() const
{
    //% "Remove TV"
    return _text(QT_TRID_NOOP("removeTv"));
}

QString AppLocalizations::removeTvConfirm(const QString& tvName) const
{
    //% "Do you want to remove \"{tvName}\" from your list?"
    return _fill(QT_TRID_NOOP("removeTvConfirm"), u"{tvName}", tvName);
}

QString AppLocalizations::removeTvTitle() const
{
    //% "Remove this TV?"
    return _text(QT_TRID_NOOP("removeTvTitle"));
}

QString AppLocalizations::scanAgain() const
{
    //% "Scan again"
    return _text(QT_TRID_NOOP("scanAgain"));
}

QString AppLocalizations::searchingTv() const
{
    //% "Searching for your TV on Wi-Fi…"
    return _text(QT_TRID_NOOP("searchingTv"));
}

QString AppLocalizations::selectTvToCast() const
{
    //% "Select your TV above to start playback"
    return _text(QT_TRID_NOOP("selectTvToCast"));
}

QString AppLocalizations::selectedTv() const
{
    //% "Selected TV"
    return _text(QT_TRID_NOOP("selectedTv"));
}

QString AppLocalizations::selectedVideo() const
{
    //% "Selected video"
    return _text(QT_TRID_NOOP("selectedVideo"));
}

QString AppLocalizations::serverAddressCopied() const
{
    //% "Server address copied."
    return _text(QT_TRID_NOOP("serverAddressCopied"));
}

QString AppLocalizations::serverRunning() const
{
    //% "Active"
    return _text(QT_TRID_NOOP("serverRunning"));
}

QString AppLocalizations::serverStarting() const
{
    //% "Starting…"
    return _text(QT_TRID_NOOP("serverStarting"));
}

QString AppLocalizations::serverStatus() const
{
    //% "Status"
    return _text(QT_TRID_NOOP("serverStatus"));
}

QString AppLocalizations::serverStopped() const
{
    //% "Stopped"
    return _text(QT_TRID_NOOP("serverStopped"));
}

QString AppLocalizations::sizeBytes(const QString& size) const
{
    //% "{size} B"
    return _fill(QT_TRID_NOOP("sizeBytes"), u"{size}", size);
}

QString AppLocalizations::sizeGigabytes(const QString& size) const
{
    //% "{size} GB"
    return _fill(QT_TRID_NOOP("sizeGigabytes"), u"{size}", size);
}

QString AppLocalizations::sizeKilobytes(const QString& size) const
{
    //% "{size} KB"
    return _fill(QT_TRID_NOOP("sizeKilobytes"), u"{size}", size);
}

QString AppLocalizations::sizeMegabytes(const QString& size) const
{
    //% "{size} MB"
    return _fill(QT_TRID_NOOP("sizeMegabytes"), u"{size}", size);
}

FileSizeUnits AppLocalizations::fileSizeUnits() const
{
    const QLocale locale(_languageCode);
    // Digits stay 0-9 in every language; where the language's own digits are others (Arabic),
    // its separator belongs to them, and the one used beside 0-9 is the point.
    const bool latinDigits = locale.zeroDigit() == u"0";
    return { .bytes = sizeBytes(u"{size}"_s),
        .kilobytes = sizeKilobytes(u"{size}"_s),
        .megabytes = sizeMegabytes(u"{size}"_s),
        .gigabytes = sizeGigabytes(u"{size}"_s),
        .decimalSeparator = latinDigits ? locale.decimalPoint() : u"."_s };
}

QString AppLocalizations::stopOnTv() const
{
    //% "Stop on TV"
    return _text(QT_TRID_NOOP("stopOnTv"));
}

QString AppLocalizations::streamingMode() const
{
    //% "Streaming mode"
    return _text(QT_TRID_NOOP("streamingMode"));
}

QString AppLocalizations::subtitles() const
{
    //% "Subtitles"
    return _text(QT_TRID_NOOP("subtitles"));
}

QString AppLocalizations::termsOfService() const
{
    //% "Terms of Service"
    return _text(QT_TRID_NOOP("termsOfService"));
}

QString AppLocalizations::tvAddedCheckPower() const
{
    //% "TV added (make sure it is turned on)."
    return _text(QT_TRID_NOOP("tvAddedCheckPower"));
}

QString AppLocalizations::tvAddedReady() const
{
    //% "TV added and ready to cast."
    return _text(QT_TRID_NOOP("tvAddedReady"));
}

QString AppLocalizations::tvAddressInvalid() const
{
    //% "Enter an IPv4 address, with :port if needed (IPv6 is not supported)."
    return _text(QT_TRID_NOOP("tvAddressInvalid"));
}

QString AppLocalizations::tvFoundBody(const QString& tvName) const
{
    //% "{tvName} is ready: choose it in Lumivane to start casting."
    return _fill(QT_TRID_NOOP("tvFoundBody"), u"{tvName}", tvName);
}

QString AppLocalizations::tvFoundTitle() const
{
    //% "TV found"
    return _text(QT_TRID_NOOP("tvFoundTitle"));
}

QString AppLocalizations::tvIpLabel() const
{
    //% "TV IP address (e.g. 192.168.1.5)"
    return _text(QT_TRID_NOOP("tvIpLabel"));
}

QString AppLocalizations::tvNameLabel() const
{
    //% "TV name (e.g. Living Room TV)"
    return _text(QT_TRID_NOOP("tvNameLabel"));
}

QString AppLocalizations::tvReady() const
{
    //% "Ready"
    return _text(QT_TRID_NOOP("tvReady"));
}

QString AppLocalizations::tvRemoved() const
{
    //% "TV removed."
    return _text(QT_TRID_NOOP("tvRemoved"));
}

QString AppLocalizations::tvTypeAirPlay() const
{
    //% "Apple TV / AirPlay"
    return _text(QT_TRID_NOOP("tvTypeAirPlay"));
}

QString AppLocalizations::tvTypeDlna() const
{
    //% "Smart TV (Samsung, LG, Sony…)"
    return _text(QT_TRID_NOOP("tvTypeDlna"));
}

QString AppLocalizations::tvTypeGoogleCast() const
{
    //% "Android TV / Chromecast"
    return _text(QT_TRID_NOOP("tvTypeGoogleCast"));
}

QString AppLocalizations::tvTypeLabel() const
{
    //% "TV type"
    return _text(QT_TRID_NOOP("tvTypeLabel"));
}

QString AppLocalizations::videoAddedOne() const
{
    //% "Video added to your list."
    return _text(QT_TRID_NOOP("videoAddedOne"));
}

QString AppLocalizations::videosAddedMany(int count) const
{
    //% "{count} videos added to your list."
    return _fill(QT_TRID_NOOP("videosAddedMany"), u"{count}", QString::number(count));
}

QString AppLocalizations::yourTv() const
{
    //% "your TV"
    return _text(QT_TRID_NOOP("yourTv"));
}

} // namespace lumivane
