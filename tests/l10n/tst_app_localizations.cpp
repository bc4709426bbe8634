/*
 * Checks the translation catalogues from three sides: the catalogue source files read as XML, the
 * loaded AppLocalizations objects, and the CMake script that validates catalogues and generates
 * the id header. The helpers at the top read or write catalogue files and hold the texts allowed
 * to equal English. Apart from one plain test, a test function takes its rows from the function of
 * the same name ending in _data, and an empty expected string in a row often stands for the
 * opposite outcome. The script test works on small catalogues in a temporary folder, while the
 * others use the real ones. The default QLocale is the one piece of process-wide state, changed
 * and set again within a single test.
 */
#include "l10n/app_localizations.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {

// Collects the placeholders with their braces, so "Paused on {tvName}" gives the one entry
// "{tvName}". Being a set, it ignores order and repetition, which lets a translation move a
// placeholder or use it twice.
QSet<QString> placeholdersOf(const QString& text)
{
    // Static, so the pattern is compiled once although the function runs twice for each key of
    // each language. Empty braces or braces around several words do not match.
    static const QRegularExpression placeholder(u"\\{\\w+\\}"_s);
    QSet<QString> found;
    for (const auto& match : placeholder.globalMatch(text))
        found.insert(match.captured());
    return found;
}

// The message ids of a catalogue source file, in file order.
QStringList idsInCatalogueFile(const QString& languageCode)
{
    // The path starts from the source directory that the build passes in as a macro, so the result
    // does not depend on the working directory of the test run.
    QFile file(QDir(QStringLiteral(LUMIVANE_TESTS_SOURCE_DIR))
                   .filePath(u"../src/l10n/lumivane_"_s + languageCode + u".ts"_s));
    // An unreadable file gives an empty list, which the caller's comparison with the full key list
    // then reports as a difference.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    QStringList ids;
    while (!xml.atEnd()) {
        // A message without an id attribute still adds an empty string, and a repeated id is added
        // twice, so both show up when the list is compared. The loop also ends on malformed XML,
        // because atEnd() turns true after a parse error; the ids read up to there are returned.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"message")
            ids << xml.attributes().value(u"id"_s).toString();
    }
    return ids;
}

// Texts that are the same word in English and in that language (cognates and product
// names); any other text equal to the English one is an untranslated leftover.
const QHash<QString, QSet<QString>>& sameAsEnglish()
{
    // Shared by all the languages listed below, so a new product name that stays untranslated
    // everywhere needs adding only here.
    static const QSet<QString> brands { u"tvTypeAirPlay"_s, u"tvTypeGoogleCast"_s };
    // The international unit symbols, kept by most languages.
    static const QSet<QString> units { u"sizeKilobytes"_s, u"sizeMegabytes"_s, u"sizeGigabytes"_s };
    // Keys are language codes, values the message ids excused from the untranslated check. Arabic
    // and French do not include the units, so a unit text equal to English is reported there.
    // English has no entry because the caller skips it. An entry only permits equality: a listed
    // text that differs from English passes too.
    static const QHash<QString, QSet<QString>> allowed {
        { u"ar"_s, brands },
        { u"de"_s, brands + units + QSet<QString> { u"codecs"_s, u"serverStatus"_s } },
        { u"es"_s,
            brands + units + QSet<QString> { u"colorCoral"_s, u"errorLabel"_s, u"sizeBytes"_s } },
        { u"fr"_s, brands + QSet<QString> { u"codecs"_s, u"colorViolet"_s } },
        { u"hi"_s, brands + units },
        { u"pt"_s,
            brands + units
                + QSet<QString> { u"codecs"_s, u"colorCoral"_s, u"serverStatus"_s,
                    u"sizeBytes"_s } },
        { u"zh"_s, brands + units },
    };
    return allowed;
}

// Returns void because QVERIFY leaves the function with a plain return. Existing content is
// replaced, and the file is closed when the QFile goes out of scope, so the text is on disk before
// the check process is started.
void writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    // By default a failure here is recorded for the running test but leaves only this helper; the
    // calling test goes on with its next statement.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// A catalogue source file with the given message ids, in that order.
void writeCatalogue(const QString& folder, const QString& languageCode, const QStringList& ids)
{
    // The declared encoding has to agree with writeFile, which writes UTF-8. The header follows
    // the Qt TS layout with a single context whose name is empty.
    QString text = u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                   "<TS version=\"2.1\" language=\""_s
        + languageCode + u"\" sourcelanguage=\"en\">\n<context>\n    <name></name>\n"_s;
    // Source and translation are the same fixed word for all messages, so only the ids can make a
    // check fail. Ids are inserted without XML escaping, so pass none that contain quotes,
    // ampersands or angle brackets.
    for (const QString& id : ids)
        text += u"    <message id=\""_s + id
            + u"\">\n        <source>Text</source>\n"
              "        <translation>Text</translation>\n"
              "    </message>\n"_s;
    text += u"</context>\n</TS>\n"_s;
    writeFile(QDir(folder).filePath(u"lumivane_"_s + languageCode + u".ts"_s), text);
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order they are
// declared. A slot ending in _data is not a test itself: it fills the table for the slot it is
// named after, so the two must be renamed together.
class TestAppLocalizations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyLanguageHasEveryKeyWithTheEnglishPlaceholders_data()
    {
        QTest::addColumn<QString>("language");
        // The rows come from the class's own list, so a newly supported language is tested without
        // a change here.
        for (const QString& code : AppLocalizations::supportedLanguageCodes())
            QTest::newRow(qPrintable(code)) << code;
    }

    void everyLanguageHasEveryKeyWithTheEnglishPlaceholders()
    {
        // Loads English beside the language under test. In the English row both are the same
        // catalogue, so the placeholder comparison cannot fail there and the checks on ids and on
        // empty texts do the work.
        QFETCH(QString, language);
        const AppLocalizations english = AppLocalizations::load(u"en"_s);
        const AppLocalizations catalogue = AppLocalizations::load(language);
        QCOMPARE(catalogue.languageCode(), language);
        // The source file lists exactly the keys, so nothing is lost or left over there.
        QStringList ids = idsInCatalogueFile(language);
        // The file may list its messages in any order, while keys() is expected in sorted order.
        // The comparison is exact, so a missing, extra or repeated id fails it.
        ids.sort();
        QCOMPARE(ids, AppLocalizations::keys());

        for (const QString& key : AppLocalizations::keys()) {
            const std::optional<QString> text = catalogue.text(key);
            const QString englishText = *english.text(key);
            // A text equal to its own key counts as missing, because Qt's id-based lookup hands
            // back the id when it finds no translation.
            QVERIFY2(text && !text->trimmed().isEmpty() && *text != key, qPrintable(key));
            // The sets are compared, not positions: "Paused on {tvName}" and a Hindi text that
            // begins with {tvName} both give the same single entry. A misspelt or translated
            // placeholder name fails here.
            QVERIFY2(placeholdersOf(*text) == placeholdersOf(englishText), qPrintable(key));
            // For example, a German "codecs" equal to English passes because it is listed, while a
            // French "sizeKilobytes" equal to English fails with "untranslated: sizeKilobytes". A
            // language without an entry gets an empty set, so no equal text is excused.
            if (language != u"en"_s && *text == englishText)
                QVERIFY2(sameAsEnglish().value(language).contains(key),
                    qPrintable(u"untranslated: "_s + key));
        }
        // An unknown key must give an empty optional, not the key itself or the English text.
        QVERIFY(!catalogue.text(u"noSuchKey"_s));
    }

    // The build runs this check on the catalogues and the QML views: a fault stops it with
    // the file and the id named; otherwise it lists the English ids for the accessors.
    void catalogueCheckNamesTheFileAndTheId_data()
    {
        QTest::addColumn<QStringList>("englishIds");
        QTest::addColumn<QStringList>("frenchIds");
        QTest::addColumn<QString>("qmlView");
        QTest::addColumn<QString>("fault"); // empty: the check passes

        // Deliberately not in alphabetical order, so that the passing row also proves that the
        // script sorts the ids it writes.
        const QStringList ids { u"playingOnTv"_s, u"add"_s, u"cancel"_s };
        const QString view = u"Label { text: qsTrId(\"add\") }\n"_s;
        // The only row with an empty fault, and so the only one that reaches the checks on the
        // generated header.
        QTest::newRow("same ids in another order")
            << ids << QStringList { u"cancel"_s, u"playingOnTv"_s, u"add"_s } << view << QString();
        // English is the reference: the message names the French file as the one at fault and the
        // English file as the one the id comes from.
        QTest::newRow("an id missing in another language")
            << ids << QStringList { u"add"_s, u"cancel"_s } << view
            << u"lumivane_fr.ts: no message for the id \"playingOnTv\" of lumivane_en.ts"_s;
        QTest::newRow("an id English lacks")
            << ids << ids + QStringList { u"addFolder"_s } << view
            << u"lumivane_fr.ts: the id \"addFolder\" is not in lumivane_en.ts"_s;
        // The repeat is in the English catalogue and French holds the plain three ids, so the
        // repeat must be reported even though both files contain the same set of ids.
        QTest::newRow("an id twice") << ids + QStringList { u"add"_s } << ids << view
                                     << u"lumivane_en.ts: the id \"add\" appears twice"_s;
        // Both catalogues hold the bad id, so they agree with each other and only the rule on
        // identifiers is broken. The message gives a count instead of the id, and the English file
        // is the one expected to be named.
        QTest::newRow("an id that is not an identifier")
            << ids + QStringList { u"two words"_s } << ids + QStringList { u"two words"_s } << view
            << u"lumivane_en.ts: 1 message(s) without an id that is a plain identifier"_s;
        // The space after the opening bracket shows that the script must still recognise the call;
        // the expected message writes it without the space.
        QTest::newRow("a view asks for an unknown id")
            << ids << ids << u"Label { text: qsTrId( \"addFolder\") }\n"_s
            << u"View.qml: qsTrId(\"addFolder\") is not in lumivane_en.ts"_s;
    }

    void catalogueCheckNamesTheFileAndTheId()
    {
        QFETCH(QStringList, englishIds);
        QFETCH(QStringList, frenchIds);
        QFETCH(QString, qmlView);
        QFETCH(QString, fault);

        // A new folder for each row, deleted when the function returns. No header from an earlier
        // row can be there, which the test for its absence below relies on.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        writeCatalogue(folder.path(), u"en"_s, englishIds);
        writeCatalogue(folder.path(), u"fr"_s, frenchIds);
        // The view goes into its own subfolder because the script takes the catalogue folder and
        // the QML folder as separate arguments.
        QVERIFY(QDir(folder.path()).mkdir(u"qml"_s));
        writeFile(folder.filePath(u"qml/View.qml"_s), qmlView);
        const QString header = folder.filePath(u"ids.h"_s);

        QProcess check;
        // CMake needs the -D definitions before -P, otherwise the script does not see them. The
        // arguments are passed as a list without a shell, so paths with spaces need no quoting.
        check.start(QStringLiteral(LUMIVANE_CMAKE_COMMAND),
            { u"-DCATALOGUE_DIR="_s + folder.path(), u"-DQML_DIR="_s + folder.filePath(u"qml"_s),
                u"-DOUTPUT="_s + header, u"-P"_s,
                QDir(QStringLiteral(LUMIVANE_TESTS_SOURCE_DIR))
                    .filePath(u"../cmake/lumivane_catalogue_ids.cmake"_s) });
        // False when the program could not be started as well as when it runs longer than 30
        // seconds, so the exit code is read only after a finished run.
        QVERIFY(check.waitForFinished(30000));
        const QString errors = QString::fromUtf8(check.readAllStandardError());
        if (!fault.isEmpty()) {
            // The error output serves as the failure text, so a wrong or differently worded
            // message can be read in the test log.
            QVERIFY2(check.exitCode() != 0, qPrintable(errors));
            QVERIFY2(errors.contains(fault), qPrintable(errors));
            // A failed check must not leave a header behind, or a later build step could compile
            // against ids that were rejected.
            QVERIFY(!QFile::exists(header));
            return;
        }
        QVERIFY2(check.exitCode() == 0, qPrintable(errors));
        QFile generated(header);
        QVERIFY(generated.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(generated.readAll());
        // The input order playingOnTv, add, cancel must come out as add, cancel, playingOnTv with
        // an array size of 3. The match includes indentation, the trailing comma and line breaks,
        // so a change to the script's output format needs a change here.
        QVERIFY2(text.contains(u"std::array<std::string_view, 3> messageIds {\n"
                               "    \"add\",\n    \"cancel\",\n    \"playingOnTv\",\n};"_s),
            qPrintable(text));
    }

    // These rows hold the stored templates with their placeholders still in place; filling them in
    // is tested separately. The wording is compared exactly, so editing one of these texts in a
    // catalogue means editing its row too.
    void parameterisedTextsAreTheGivenOnes_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        QTest::newRow("en connectingToTv")
            << u"en"_s << u"connectingToTv"_s << u"Connecting to {tvName}…"_s;
        QTest::newRow("fr connectingToTv")
            << u"fr"_s << u"connectingToTv"_s << u"Connexion à {tvName}…"_s;
        QTest::newRow("de connectingToTv")
            << u"de"_s << u"connectingToTv"_s << u"Verbinde mit {tvName}…"_s;
        QTest::newRow("es connectingToTv")
            << u"es"_s << u"connectingToTv"_s << u"Conectando a {tvName}…"_s;
        QTest::newRow("pt connectingToTv")
            << u"pt"_s << u"connectingToTv"_s << u"Conectando a {tvName}…"_s;
        QTest::newRow("ar connectingToTv")
            << u"ar"_s << u"connectingToTv"_s << u"جارٍ الاتصال بـ {tvName}…"_s;
        // Hindi puts the name first, so code that shows such a text must replace the placeholder
        // where it stands and cannot simply append the name to a prefix.
        QTest::newRow("hi connectingToTv")
            << u"hi"_s << u"connectingToTv"_s << u"{tvName} से कनेक्ट हो रहा है…"_s;
        QTest::newRow("zh connectingToTv")
            << u"zh"_s << u"connectingToTv"_s << u"正在连接 {tvName}…"_s;
        QTest::newRow("en pausedOnTv") << u"en"_s << u"pausedOnTv"_s << u"Paused on {tvName}"_s;
        QTest::newRow("fr pausedOnTv") << u"fr"_s << u"pausedOnTv"_s << u"En pause sur {tvName}"_s;
        QTest::newRow("de pausedOnTv") << u"de"_s << u"pausedOnTv"_s << u"Pausiert auf {tvName}"_s;
        QTest::newRow("es pausedOnTv") << u"es"_s << u"pausedOnTv"_s << u"En pausa en {tvName}"_s;
        QTest::newRow("pt pausedOnTv") << u"pt"_s << u"pausedOnTv"_s << u"Pausado em {tvName}"_s;
        QTest::newRow("ar pausedOnTv")
            << u"ar"_s << u"pausedOnTv"_s << u"متوقف مؤقتًا على {tvName}"_s;
        QTest::newRow("hi pausedOnTv") << u"hi"_s << u"pausedOnTv"_s << u"{tvName} पर रुका हुआ है"_s;
        QTest::newRow("zh pausedOnTv") << u"zh"_s << u"pausedOnTv"_s << u"已在 {tvName} 上暂停"_s;
        QTest::newRow("en playingOnTv") << u"en"_s << u"playingOnTv"_s << u"Playing on {tvName}"_s;
        QTest::newRow("fr playingOnTv")
            << u"fr"_s << u"playingOnTv"_s << u"En lecture sur {tvName}"_s;
        QTest::newRow("de playingOnTv")
            << u"de"_s << u"playingOnTv"_s << u"Wiedergabe auf {tvName}"_s;
        QTest::newRow("es playingOnTv")
            << u"es"_s << u"playingOnTv"_s << u"Reproduciendo en {tvName}"_s;
        QTest::newRow("pt playingOnTv")
            << u"pt"_s << u"playingOnTv"_s << u"Reproduzindo em {tvName}"_s;
        QTest::newRow("ar playingOnTv")
            << u"ar"_s << u"playingOnTv"_s << u"قيد التشغيل على {tvName}"_s;
        QTest::newRow("hi playingOnTv") << u"hi"_s << u"playingOnTv"_s << u"{tvName} पर चल रहा है"_s;
        QTest::newRow("zh playingOnTv") << u"zh"_s << u"playingOnTv"_s << u"正在 {tvName} 上播放"_s;
        QTest::newRow("en readyToCastOn")
            << u"en"_s << u"readyToCastOn"_s << u"Ready to cast on {tvName}"_s;
        QTest::newRow("fr readyToCastOn")
            << u"fr"_s << u"readyToCastOn"_s << u"Prêt à diffuser sur {tvName}"_s;
        QTest::newRow("de readyToCastOn")
            << u"de"_s << u"readyToCastOn"_s << u"Bereit zum Streamen auf {tvName}"_s;
        QTest::newRow("es readyToCastOn")
            << u"es"_s << u"readyToCastOn"_s << u"Listo para transmitir en {tvName}"_s;
        QTest::newRow("pt readyToCastOn")
            << u"pt"_s << u"readyToCastOn"_s << u"Pronto para transmitir em {tvName}"_s;
        QTest::newRow("ar readyToCastOn")
            << u"ar"_s << u"readyToCastOn"_s << u"جاهز للبث على {tvName}"_s;
        QTest::newRow("hi readyToCastOn")
            << u"hi"_s << u"readyToCastOn"_s << u"{tvName} पर कास्ट करने के लिए तैयार"_s;
        QTest::newRow("zh readyToCastOn")
            << u"zh"_s << u"readyToCastOn"_s << u"准备投屏到 {tvName}"_s;
        QTest::newRow("en removeTvConfirm")
            << u"en"_s << u"removeTvConfirm"_s
            << u"Do you want to remove \"{tvName}\" from your list?"_s;
        // Quotation marks belong to the translated text and differ by language, so the caller
        // passes the bare name. The spacing around them is part of the comparison as well.
        QTest::newRow("fr removeTvConfirm")
            << u"fr"_s << u"removeTvConfirm"_s
            << u"Voulez-vous supprimer « {tvName} » de votre liste ?"_s;
        QTest::newRow("de removeTvConfirm")
            << u"de"_s << u"removeTvConfirm"_s
            << u"Möchtest du „{tvName}“ aus deiner Liste entfernen?"_s;
        QTest::newRow("es removeTvConfirm")
            << u"es"_s << u"removeTvConfirm"_s << u"¿Quieres eliminar «{tvName}» de tu lista?"_s;
        QTest::newRow("pt removeTvConfirm")
            << u"pt"_s << u"removeTvConfirm"_s << u"Deseja remover \"{tvName}\" da sua lista?"_s;
        QTest::newRow("ar removeTvConfirm")
            << u"ar"_s << u"removeTvConfirm"_s << u"هل تريد حذف \"{tvName}\" من قائمتك؟"_s;
        QTest::newRow("hi removeTvConfirm") << u"hi"_s << u"removeTvConfirm"_s
                                            << u"क्या आप \"{tvName}\" को अपनी सूची से हटाना चाहते हैं?"_s;
        QTest::newRow("zh removeTvConfirm")
            << u"zh"_s << u"removeTvConfirm"_s << u"确定要从列表中删除“{tvName}”吗？"_s;
        // From here the placeholder is {fileName} instead of {tvName}; the accessor for this text
        // has to fill in that name.
        QTest::newRow("en errorFileNotFound")
            << u"en"_s << u"errorFileNotFound"_s
            << u"The video \"{fileName}\" could not be found. It may have been moved or deleted."_s;
        QTest::newRow("fr errorFileNotFound")
            << u"fr"_s << u"errorFileNotFound"_s
            << u"La vidéo « {fileName} » est introuvable. Elle a peut-être été déplacée ou supprimée."_s;
        QTest::newRow("de errorFileNotFound")
            << u"de"_s << u"errorFileNotFound"_s
            << u"Das Video „{fileName}“ wurde nicht gefunden. Es wurde möglicherweise verschoben oder gelöscht."_s;
        QTest::newRow("es errorFileNotFound")
            << u"es"_s << u"errorFileNotFound"_s
            << u"No se encontró el vídeo «{fileName}». Puede que se haya movido o eliminado."_s;
        QTest::newRow("pt errorFileNotFound")
            << u"pt"_s << u"errorFileNotFound"_s
            << u"O vídeo \"{fileName}\" não foi encontrado. Ele pode ter sido movido ou excluído."_s;
        QTest::newRow("ar errorFileNotFound")
            << u"ar"_s << u"errorFileNotFound"_s
            << u"تعذّر العثور على الفيديو \"{fileName}\". ربما تم نقله أو حذفه."_s;
        QTest::newRow("hi errorFileNotFound")
            << u"hi"_s << u"errorFileNotFound"_s
            << u"वीडियो \"{fileName}\" नहीं मिला। संभवतः इसे हटा दिया गया है या कहीं और ले जाया गया है।"_s;
        QTest::newRow("zh errorFileNotFound")
            << u"zh"_s << u"errorFileNotFound"_s
            << u"找不到视频“{fileName}”，它可能已被移动或删除。"_s;
        // One text serves whatever number is inserted: the number replaces {count} and the words
        // around it do not change.
        QTest::newRow("en videosAddedMany")
            << u"en"_s << u"videosAddedMany"_s << u"{count} videos added to your list."_s;
        QTest::newRow("fr videosAddedMany")
            << u"fr"_s << u"videosAddedMany"_s << u"{count} vidéos ajoutées à votre liste."_s;
        QTest::newRow("de videosAddedMany")
            << u"de"_s << u"videosAddedMany"_s << u"{count} Videos zur Liste hinzugefügt."_s;
        QTest::newRow("es videosAddedMany")
            << u"es"_s << u"videosAddedMany"_s << u"{count} videos añadidos a tu lista."_s;
        QTest::newRow("pt videosAddedMany")
            << u"pt"_s << u"videosAddedMany"_s << u"{count} vídeos adicionados à sua lista."_s;
        QTest::newRow("ar videosAddedMany")
            << u"ar"_s << u"videosAddedMany"_s << u"تمت إضافة {count} فيديوهات إلى قائمتك."_s;
        QTest::newRow("hi videosAddedMany")
            << u"hi"_s << u"videosAddedMany"_s << u"{count} वीडियो आपकी सूची में जुड़ गए।"_s;
        QTest::newRow("zh videosAddedMany")
            << u"zh"_s << u"videosAddedMany"_s << u"已添加 {count} 个视频到列表。"_s;
        // The last two rows have no placeholder and pin only the English wording.
        QTest::newRow("en autoplayTooltip") << u"en"_s << u"autoplayTooltip"_s
                                            << u"Automatically play the next video when finished"_s;
        // The key and the displayed word differ: the text for colorCyan is "Blue", so the label
        // cannot be derived from the key.
        QTest::newRow("en colorCyan") << u"en"_s << u"colorCyan"_s << u"Blue"_s;
    }

    void parameterisedTextsAreTheGivenOnes()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // text() gives an optional, so a key that is absent from the catalogue cannot equal the
        // expected string and fails here.
        QCOMPARE(AppLocalizations::load(language).text(key), expected);
    }

    void parametersAreInsertedAsPlainText()
    {
        // German groups digits with dots, so a number formatted through the default locale would
        // appear as 1.234.567 and fail the second comparison below.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const AppLocalizations en = AppLocalizations::load(u"en"_s);
        QCOMPARE(en.videosAddedMany(2), u"2 videos added to your list."_s);
        // Decimal digits, never grouped, whatever the default locale groups with.
        QCOMPARE(en.videosAddedMany(1234567), u"1234567 videos added to your list."_s);
        // The inserted name replaces the whole placeholder including its braces, and the ellipsis
        // after it stays.
        QCOMPARE(en.connectingToTv(u"Salon"_s), u"Connecting to Salon…"_s);
        // A name that looks like a placeholder or a format directive stays as it is.
        QCOMPARE(en.playingOnTv(u"{tvName} %1 $&"_s), u"Playing on {tvName} %1 $&"_s);
        // The digits in the title are ordinary text here, and the quotation marks come from the
        // template.
        QCOMPARE(en.errorFileNotFound(u"Vacances 2024"_s),
            u"The video \"Vacances 2024\" could not be found. It may have been moved or deleted."_s);
        QCOMPARE(AppLocalizations::load(u"zh"_s).removeTvConfirm(u"客厅"_s),
            u"确定要从列表中删除“客厅”吗？"_s);
        QCOMPARE(AppLocalizations::load(u"ar"_s).videosAddedMany(3),
            u"تمت إضافة 3 فيديوهات إلى قائمتك."_s);
        QCOMPARE(AppLocalizations::load(u"hi"_s).pausedOnTv(u"Living Room"_s),
            u"Living Room पर रुका हुआ है"_s);
        // An empty name is accepted: the placeholder disappears and the space before it remains,
        // so the result is not trimmed.
        QCOMPARE(AppLocalizations::load(u"fr"_s).readyToCastOn(u""_s), u"Prêt à diffuser sur "_s);
        // The default locale applies to the whole process, so it is set to the C locale here to
        // keep the German one from reaching the tests that follow.
        QLocale::setDefault(QLocale::c());
    }

    // An empty language in a row means that isSupported() must be false and load() must throw for
    // that locale.
    void localesResolveToTheirLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language"); // empty: not supported

        QTest::newRow("plain code") << u"fr"_s << u"fr"_s;
        QTest::newRow("country ignored") << u"fr_CA"_s << u"fr"_s;
        // Both separators, underscore and dash, must end the language part: "pt-BR" gives "pt"
        // just as "fr_CA" gives "fr".
        QTest::newRow("dash separator") << u"pt-BR"_s << u"pt"_s;
        // There is one Chinese catalogue, so a traditional script tag leads to the same "zh"
        // texts.
        QTest::newRow("script and country ignored") << u"zh_Hant_TW"_s << u"zh"_s;
        QTest::newRow("upper case") << u"AR"_s << u"ar"_s;
        QTest::newRow("encoding suffix") << u"de_DE.UTF-8"_s << u"de"_s;
        QTest::newRow("retired iw is Hebrew, not supported") << u"iw_IL"_s << u""_s;
        QTest::newRow("retired in is Indonesian, not supported") << u"in"_s << u""_s;
        QTest::newRow("Italian") << u"it_IT"_s << u""_s;
        // An empty locale is refused like an unknown one; it does not fall back to English.
        QTest::newRow("empty") << u""_s << u""_s;
    }

    void localesResolveToTheirLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, language);

        // isSupported() and load() have to agree: a caller may use the first to decide whether the
        // second will throw.
        QCOMPARE(AppLocalizations::isSupported(locale), !language.isEmpty());
        if (!language.isEmpty()) {
            // The code reported after loading is the resolved one, so loading "de_DE.UTF-8" gives
            // "de".
            QCOMPARE(AppLocalizations::load(locale).languageCode(), language);
            return;
        }
        // Written as a try block because the caught error is examined afterwards. Reaching QFAIL
        // means that load() returned normally.
        try {
            AppLocalizations::load(locale);
            QFAIL("an unsupported language was loaded");
        } catch (const UnsupportedLocaleError& error) {
            // The error keeps the locale as it was passed in, not a shortened form: for "it_IT"
            // both locale() and the quoted part of what() must contain "it_IT".
            QCOMPARE(error.locale(), locale);
            QVERIFY(QString::fromUtf8(error.what()).contains(u'"' + locale + u'"'));
        }
    }

    // Covers the overloads that take a QLocale instead of a string, with the same convention that
    // an empty language means unsupported.
    void qlocalesResolveToTheirLanguage_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("language");

        QTest::newRow("Hindi, India") << QLocale(QLocale::Hindi, QLocale::India) << u"hi"_s;
        QTest::newRow("Chinese, Taiwan") << QLocale(QLocale::Chinese, QLocale::Taiwan) << u"zh"_s;
        QTest::newRow("Spanish, Mexico") << QLocale(QLocale::Spanish, QLocale::Mexico) << u"es"_s;
        QTest::newRow("retired iw") << QLocale(u"iw"_s) << u""_s;
        // The C locale formats much like English but names no supported language, so it must be
        // rejected and not treated as "en".
        QTest::newRow("C locale") << QLocale::c() << u""_s;
        QTest::newRow("Italian") << QLocale(QLocale::Italian) << u""_s;
    }

    void qlocalesResolveToTheirLanguage()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, language);

        QCOMPARE(AppLocalizations::isSupported(locale), !language.isEmpty());
        // Only the exception type is checked here, because the text form of a QLocale is not part
        // of what this test fixes.
        if (!language.isEmpty())
            QCOMPARE(AppLocalizations::load(locale).languageCode(), language);
        else
            QVERIFY_THROWS_EXCEPTION(UnsupportedLocaleError, AppLocalizations::load(locale));
    }

    void errorCodesShowTheirMessages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<CastErrorCode>("code");
        QTest::addColumn<std::optional<QString>>("errorArg");
        QTest::addColumn<QString>("expected");

        // Qt Test expects a streamed value to have the column's type, so the empty argument is a
        // typed optional and not a bare std::nullopt.
        const std::optional<QString> none;
        QTest::newRow("noVideoSelected") << u"en"_s << CastErrorCode::noVideoSelected << none
                                         << u"Add a video to your list first to start playing."_s;
        QTest::newRow("noTvSelected") << u"en"_s << CastErrorCode::noTvSelected << none
                                      << u"Select your TV above first (or add it by IP)."_s;
        // The optional argument fills the {fileName} placeholder of the message; the rows for the
        // other codes pass none.
        QTest::newRow("fileNotFound with its title")
            << u"en"_s << CastErrorCode::fileNotFound << std::optional<QString>(u"Film"_s)
            << u"The video \"Film\" could not be found. It may have been moved or deleted."_s;
        // Without a title the placeholder is replaced by nothing, leaving an empty pair of quotes,
        // so the user never sees a raw "{fileName}".
        QTest::newRow("fileNotFound without a title")
            << u"en"_s << CastErrorCode::fileNotFound << none
            << u"The video \"\" could not be found. It may have been moved or deleted."_s;
        QTest::newRow("tvUnreachable")
            << u"en"_s << CastErrorCode::tvUnreachable << none
            << u"Unable to reach your TV. Make sure it is turned on and connected to the same Wi-Fi."_s;
        QTest::newRow("tvTimeout")
            << u"en"_s << CastErrorCode::tvTimeout << none
            << u"Your TV is taking too long to respond. Make sure it is turned on and try again."_s;
        QTest::newRow("airPlayPinRequired")
            << u"en"_s << CastErrorCode::airPlayPinRequired << none
            << u"This TV requires an AirPlay pairing code, which is not supported yet."_s;
        QTest::newRow("tvRejectedMedia")
            << u"en"_s << CastErrorCode::tvRejectedMedia << none
            << u"Your TV couldn't play this video. Make sure both "
               "devices are on the same Wi-Fi or try another format."_s;
        QTest::newRow("videoPreparationFailed")
            << u"en"_s << CastErrorCode::videoPreparationFailed << none
            << u"Unable to prepare this video for your TV. The file may be damaged or in an "
               "unsupported format."_s;
        QTest::newRow("localNetworkUnavailable")
            << u"en"_s << CastErrorCode::localNetworkUnavailable << none
            << u"Local Wi-Fi connection unavailable. Make sure you are connected to Wi-Fi and "
               "try again."_s;
        QTest::newRow("unknownPlaybackError")
            << u"en"_s << CastErrorCode::unknownPlaybackError << none
            << u"Something went wrong while playing on your TV. Please try again in a moment."_s;
        // Shows that the message comes from the loaded language and that an accented title passes
        // through unchanged.
        QTest::newRow("French fileNotFound")
            << u"fr"_s << CastErrorCode::fileNotFound << std::optional<QString>(u"Été"_s)
            << u"La vidéo « Été » est introuvable. Elle a peut-être été déplacée ou supprimée."_s;
    }

    void errorCodesShowTheirMessages()
    {
        QFETCH(QString, language);
        QFETCH(CastErrorCode, code);
        QFETCH(std::optional<QString>, errorArg);
        QFETCH(QString, expected);

        const AppLocalizations catalogue = AppLocalizations::load(language);
        // The error argument is handed over even when it is empty, so errorMessage() itself has to
        // cope with a missing title.
        QCOMPARE(catalogue.errorMessage(code, errorArg), expected);
        // The key that errorMessageKey() gives for a code must exist in the catalogue, so a code
        // mapped to a misspelt or removed id fails here.
        QVERIFY(catalogue.text(AppLocalizations::errorMessageKey(code)));
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc include
// below is needed because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestAppLocalizations)
#include "tst_app_localizations.moc"
