#pragma once

#include "core/utils/formatters.h"
#include "domain/cast_exception.h"
#include "domain/media_item.h"
#include "features/cast_protocols/domain/cast_end_reason.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <stdexcept>

class QTranslator;

namespace lumivane {

// Raised by AppLocalizations::load for a language the catalogue does not have.
class UnsupportedLocaleError : public std::invalid_argument
{
public:
    explicit UnsupportedLocaleError(const QString& locale);
    const QString& locale() const { return _locale; }

private:
    QString _locale;
};

// The message catalogue of one interface language: every text the user interface shows,
// addressed by its message key. The texts live in the Qt Linguist id-based catalogues
// src/l10n/lumivane_<language>.ts (message id = key), compiled into the program; QML reads
// the same catalogues with qsTrId, and code without QML (the command line) reads them here.
// Parameters are inserted as plain text: a name that looks like a placeholder stays as it is.
class AppLocalizations
{
public:
    // The catalogue languages, in the order they are matched: ar, de, en, es, fr, hi, pt, zh.
    static const QStringList& supportedLanguageCodes();
    // Every message key, in alphabetical order: the message ids of the English catalogue.
    static const QStringList& keys();

    // The language code of a locale name ("fr_CA", "pt-BR", "zh_Hant_TW", "iw"): the part
    // before the first separator, in lower case, with retired ISO 639 codes replaced
    // ("iw" -> "he", "in" -> "id", "ji" -> "yi", "jw" -> "jv", "mo" -> "ro").
    static QString languageCodeOf(QStringView localeName);

    static bool isSupported(const QLocale& locale);
    static bool isSupported(QStringView localeName);
    // The catalogue of the locale's language, at once. Throws UnsupportedLocaleError (naming
    // the locale) for a language outside supportedLanguageCodes().
    static AppLocalizations load(const QLocale& locale);
    static AppLocalizations load(QStringView localeName);
    // A catalogue never changes once loaded.
    static bool shouldReload() { return false; }

    // Resource path of a language's compiled catalogue (":/i18n/lumivane_<code>.qm"), for
    // installing it as the application's translator.
    static QString catalogueFile(const QString& languageCode);

    // The message key that the user sees for an error code.
    static QString errorMessageKey(CastErrorCode code);

    const QString& languageCode() const { return _languageCode; }

    // The text of `key` with its placeholders ("{tvName}", "{fileName}", "{count}") left in;
    // nothing when the catalogue has no such key.
    std::optional<QString> text(QStringView key) const;

    // The message shown for an error code; `errorArg` is the file title that
    // errorFileNotFound names (an empty text when absent).
    QString errorMessage(
        CastErrorCode code, const std::optional<QString>& errorArg = std::nullopt) const;

    // Why a cast ended on the receiver's side; `tvName` is the receiver it ran on.
    QString endReasonMessage(CastEndReason reason, const QString& tvName) const;
    // How this language writes file sizes (Formatters::fileSize): the units of the
    // catalogue, the decimal separator of the language's QLocale.
    FileSizeUnits fileSizeUnits() const;

    QString accentColor() const;
    QString add() const;
    QString addFolder() const;
    QString addMovieOrVideo() const;
    QString addSubtitleFile() const;
    QString addTvByIp() const;
    QString addTvManually() const;
    QString advancedInfo() const;
    QString appearance() const;
    QString audioAndSubtitles() const;
    QString audioLanguage() const;
    QString autoplay() const;
    QString autoplayTooltip() const;
    QString burnInSubtitlesSubtitle() const;
    QString burnInSubtitlesTitle() const;
    QString burnInSubtitlesUnavailable() const;
    QString cancel() const;
    QString cantSeeTvSubtitle() const;
    QString castStoppedOnTv() const;
    QString castTakenOver(const QString& tvName) const;
    QString chooseVideo() const;
    QString clearList() const;
    QString codecs() const;
    QString colorAmber() const;
    QString colorCopper() const;
    QString colorCoral() const;
    QString colorCyan() const;
    QString colorMint() const;
    QString colorViolet() const;
    QString compatibilityFallbackBanner() const;
    QString compatibilityModeBadge() const;
    QString connectingToTv(const QString& tvName) const;
    QString conversionAlways() const;
    QString conversionAutomatic() const;
    QString conversionNever() const;
    QString convertingVideoBanner() const;
    QString copyAddress() const;
    QString dropVideosDesktop() const;
    QString dropVideosHere() const;
    QString enterIp() const;
    QString errorAirPlayPinRequired() const;
    QString errorFileNotFound(const QString& fileName) const;
    QString errorLabel() const;
    QString errorLocalNetworkUnavailable() const;
    QString errorNoTvSelected() const;
    QString errorNoVideoSelected() const;
    QString errorTvRejectedMedia() const;
    QString errorTvTimeout() const;
    QString errorTvUnreachable() const;
    QString errorUnknownPlayback() const;
    QString errorVideoPreparationFailed() const;
    QString expandWindow() const;
    QString importingVideoBanner() const;
    QString importingVideoShort() const;
    QString language() const;
    QString languageAndSubtitles() const;
    QString languageSystem() const;
    QString legalAndPrivacy() const;
    QString legalNotice() const;
    QString localServerWifi() const;
    QString mediaEngineNotice() const;
    QString miniWindowMode() const;
    QString myTv() const;
    QString myVideos() const;
    QString nextVideo() const;
    QString noTvDetected() const;
    QString noTvSelected() const;
    QString noVideoInList() const;
    QString noVideoRecognized() const;
    QString none() const;
    QString originalVideoLanguage() const;
    QString pausedOnTv(const QString& tvName) const;
    QString planForTv() const;
    QString playbackError() const;
    QString playbackFinished() const;
    QString playingOnTv(const QString& tvName) const;
    // The last video of the list has been played (told outside the window).
    QString playlistEnded() const;
    // Why a playlist row cannot be cast, for its details line.
    QString itemProblem(MediaItemProblem problem) const;
    // The restored list had unreadable entries, which were left out (said once).
    QString playlistRepaired() const;
    QString preparingVideo() const;
    QString previousVideo() const;
    QString privacyPolicy() const;
    QString readyToCastOn(const QString& tvName) const;
    QString remoteControl() const;
    QString remove() const;
    QString removeFromList() const;
    QString resumedAt(const QString& time) const;
    QString startOver() const;
    QString removeTv() const;
    QString removeTvConfirm(const QString& tvName) const;
    QString removeTvTitle() const;
    QString scanAgain() const;
    QString searchingTv() const;
    QString selectTvToCast() const;
    QString selectedTv() const;
    QString selectedVideo() const;
    QString serverAddressCopied() const;
    QString serverRunning() const;
    QString serverStarting() const;
    QString serverStatus() const;
    QString serverStopped() const;
    QString sizeBytes(const QString& size) const;
    QString sizeGigabytes(const QString& size) const;
    QString sizeKilobytes(const QString& size) const;
    QString sizeMegabytes(const QString& size) const;
    QString stopOnTv() const;
    QString streamingMode() const;
    QString subtitles() const;
    QString termsOfService() const;
    QString tvAddedCheckPower() const;
    QString tvAddedReady() const;
    QString tvAddressInvalid() const;
    // A television appeared while none is chosen (told outside the window).
    QString tvFoundBody(const QString& tvName) const;
    QString tvFoundTitle() const;
    QString tvIpLabel() const;
    QString tvNameLabel() const;
    QString tvReady() const;
    QString tvRemoved() const;
    QString tvTypeAirPlay() const;
    QString tvTypeDlna() const;
    QString tvTypeGoogleCast() const;
    QString tvTypeLabel() const;
    QString videoAddedOne() const;
    QString videosAddedMany(int count) const;
    QString yourTv() const;

private:
    // A message id the English catalogue has, checked when the program is compiled.
    class Key;

    AppLocalizations(QString languageCode, std::shared_ptr<const QTranslator> translator);
    QString _text(Key key) const;
    QString _fill(Key key, QStringView placeholder, const QString& value) const;
    // The text of an id known only at run time.
    QString _lookup(const char* key) const;

    QString _languageCode;
    std::shared_ptr<const QTranslator> _translator;
};

} // namespace lumivane
