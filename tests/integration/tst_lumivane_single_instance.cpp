#include "support/network_namespace.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

// Two real launches of the lumivane program for one user: the second hands its files to the
// first and exits. Both run inside a network namespace the test made (the first starts
// discovery, which multicasts) with private temporary and runtime folders, so neither
// parallel tests nor a developer's own Lumivane share their single-instance socket.
class TestLumivaneSingleInstance : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _root;
    QString _program;
    QByteArray _savedEnvironment[3];

    static constexpr const char* privateVariables[3]
        = { "TMPDIR", "XDG_RUNTIME_DIR", "XDG_DATA_HOME" };

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            test::NetworkNamespacePair::isRoot(), "needs root for network namespaces");
        _program = QFileInfo(QString::fromUtf8(LUMIVANE_PROGRAM_PATH)).absoluteFilePath();
        QVERIFY2(QFileInfo(_program).isExecutable(), qPrintable(_program));
        QVERIFY(_root.isValid());
        // The program inherits these through `ip netns exec`.
        for (int i = 0; i < 3; ++i) {
            _savedEnvironment[i] = qgetenv(privateVariables[i]);
            const QString folder = _root.filePath(QString::fromLatin1(privateVariables[i]));
            QVERIFY(QDir().mkpath(folder));
            QFile::setPermissions(
                folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(privateVariables[i], folder.toUtf8());
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    void cleanupTestCase()
    {
        for (int i = 0; i < 3; ++i)
            qputenv(privateVariables[i], _savedEnvironment[i]);
    }

    void secondLaunchHandsItsFilesToTheFirstAndExits()
    {
        test::NetworkNamespacePair pair;
        QString error;
        QVERIFY2(pair.create(&error), qPrintable(error));
        const QString firstFolder = _root.filePath(u"first"_s);
        const QString secondFolder = _root.filePath(u"second"_s);
        QVERIFY(QDir().mkpath(firstFolder));
        QVERIFY(QDir().mkpath(secondFolder + u"/clips"_s));
        const QString previousFolder = QDir::currentPath();
        auto restoreFolder = qScopeGuard([&] { QDir::setCurrent(previousFolder); });

        // The first launch's own relative path is kept absolute (the playlist stores it).
        QDir::setCurrent(firstFolder);
        QProcess* first = pair.startProcess(0, _program, { u"start.mkv"_s });
        const QByteArray opened
            = (u"Fichiers ouverts : "_s + firstFolder + u"/start.mkv"_s).toUtf8();
        QByteArray start;
        QVERIFY2(test::NetworkNamespacePair::waitForOutput(first, opened, 20000, &start),
            start.constData());

        // From another folder, with a relative path: the first instance runs elsewhere.
        QDir::setCurrent(secondFolder);
        QProcess* second = pair.startProcess(0, _program,
            { u"clips/film.mkv"_s, u"--verbose"_s, u"/videos/other.mkv"_s,
                u"file:///videos/a%20b.mkv"_s });
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);

        const QByteArray expected = (u"Fichiers reçus d'un second lancement : "_s + secondFolder
            + u"/clips/film.mkv, /videos/other.mkv, /videos/a b.mkv"_s)
                                        .toUtf8();
        QByteArray seen;
        QVERIFY2(test::NetworkNamespacePair::waitForOutput(first, expected, 15000, &seen),
            seen.constData());
        const QByteArray delivered
            = QByteArray("Fichiers ouverts : ") + secondFolder.toUtf8() + "/clips/film.mkv";
        QVERIFY(seen.contains(delivered));

        // Without arguments a launch only brings the first forward, and still exits 0.
        const qsizetype raisedBefore = seen.count("Fenêtre ramenée au premier plan");
        QProcess* third = pair.startProcess(0, _program, {});
        QVERIFY(third->waitForFinished(15000));
        QCOMPARE(third->exitCode(), 0);
        QVERIFY(first->state() == QProcess::Running);
        QByteArray later;
        QVERIFY(test::NetworkNamespacePair::waitForOutput(
            first, "Fenêtre ramenée au premier plan", 5000, &later));
        seen += later;
        QCOMPARE(seen.count("Fenêtre ramenée au premier plan"), raisedBefore + 1);
        QVERIFY(!later.contains("Fichiers reçus"));

        // A termination signal runs the orderly stop, then the program ends normally.
        first->terminate();
        QVERIFY(first->waitForFinished(15000));
        seen += first->readAll();
        QVERIFY2(seen.contains("Arrêt ordonné terminé"), seen.constData());
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);

        // The first instance gone, the next launch is a first instance of its own.
        QProcess* next = pair.startProcess(0, _program, {});
        QVERIFY(test::NetworkNamespacePair::waitForOutput(next, "Langue de l'interface", 20000));
        QVERIFY(next->state() == QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestLumivaneSingleInstance)
#include "tst_lumivane_single_instance.moc"
