#include "core/constants/mime_types.h"
#include "features/playlist/application/playlist_notifier.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QTest>
#include <QXmlStreamReader>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {

QString packagingFile(const QString& name)
{
    return QStringLiteral(LUMIVANE_TESTS_SOURCE_DIR) + u"/../packaging/"_s + name;
}

// The keys of the [Desktop Entry] group. (QSettings cannot read it: ';' starts a comment in
// its INI format, and the desktop format uses it to separate list items.)
QHash<QString, QString> readDesktopEntry(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, QString> keys;
    bool inGroup = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(u'['))
            inGroup = line == u"[Desktop Entry]";
        else if (inGroup && line.contains(u'=') && !line.startsWith(u'#'))
            keys.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    return keys;
}

struct Metainfo
{
    QString id;
    QString launchable;
    QStringList mediaTypes;
};

Metainfo readMetainfo(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    Metainfo metainfo;
    QXmlStreamReader xml(&file);
    QStringList elements;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            elements.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        elements << xml.name().toString();
        const QString path = elements.join(u'/');
        if (path == u"component/id")
            metainfo.id = xml.readElementText();
        else if (path == u"component/launchable")
            metainfo.launchable = xml.readElementText();
        else if (path == u"component/provides/mediatype")
            metainfo.mediaTypes << xml.readElementText();
        else
            continue;
        elements.removeLast(); // readElementText consumed the end element
    }
    return xml.hasError() ? Metainfo {} : metainfo;
}

QStringList declaredTypes()
{
    return readDesktopEntry(packagingFile(u"net.orvelk.lumivane.desktop"_s))
        .value(u"MimeType"_s)
        .split(u';', Qt::SkipEmptyParts);
}

} // namespace

// The file manager offers "Open with Lumivane" for the types the desktop entry declares: every
// extension the playlist accepts must be among them, under the type the desktop's own MIME
// database gives it and under the one the server sends; the software centre reads the same
// list from the AppStream metadata.
class TestDesktopEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyAcceptedExtensionIsDeclared_data()
    {
        QTest::addColumn<QString>("extension");
        for (const QString& extension : PlaylistNotifier::videoExtensions())
            QTest::newRow(qPrintable(extension)) << extension;
    }
    void everyAcceptedExtensionIsDeclared()
    {
        QFETCH(QString, extension);
        const QStringList declared = declaredTypes();
        QVERIFY(!declared.isEmpty());
        const QString fileName = u"clip."_s + extension;
        QVERIFY2(declared.contains(MimeTypes::fromPath(fileName)),
            qPrintable(MimeTypes::fromPath(fileName)));

        // The database may know several types for a name (".ts" is also a Qt Linguist file):
        // one of them, or one of its aliases, must be declared.
        const QList<QMimeType> known = QMimeDatabase().mimeTypesForFileName(fileName);
        QVERIFY2(!known.isEmpty(), qPrintable(fileName));
        QStringList names;
        for (const QMimeType& type : known)
            names << type.name() << type.aliases();
        const bool found = std::any_of(names.cbegin(), names.cend(),
            [&declared](const QString& name) { return declared.contains(name); });
        QVERIFY2(found, qPrintable(names.join(u", "_s)));
    }

    // Only videos: a folder (inode/directory) would make Lumivane the file manager's way to
    // open every folder.
    void onlyVideoTypesAreDeclared()
    {
        for (const QString& type : declaredTypes())
            QVERIFY2(type.startsWith(u"video/"_s), qPrintable(type));
    }

    void metainfoDeclaresTheSameTypes()
    {
        const Metainfo metainfo
            = readMetainfo(packagingFile(u"net.orvelk.lumivane.metainfo.xml"_s));
        QVERIFY(!metainfo.mediaTypes.isEmpty());
        QCOMPARE(metainfo.mediaTypes, declaredTypes());
    }

    // The software centre finds the desktop entry by the metadata's launchable, the menu shows
    // the icon named in the entry, and the files chosen in the file manager reach the program.
    void identifiersAgree()
    {
        const QString entryFile = packagingFile(u"net.orvelk.lumivane.desktop"_s);
        const QHash<QString, QString> entry = readDesktopEntry(entryFile);
        const Metainfo metainfo
            = readMetainfo(packagingFile(u"net.orvelk.lumivane.metainfo.xml"_s));
        QCOMPARE(metainfo.launchable, QFileInfo(entryFile).fileName());
        QCOMPARE(metainfo.id + u".desktop"_s, metainfo.launchable);
        QCOMPARE(entry.value(u"Icon"_s), metainfo.id);
        QCOMPARE(entry.value(u"Exec"_s), u"lumivane %F"_s);
    }
};

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktop_entry.moc"
