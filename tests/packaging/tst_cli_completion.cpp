#include "support/cli_help.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace lumivane::test;
using namespace Qt::StringLiterals;

namespace {

QString completionScript()
{
    return QDir(
        QStringLiteral(LUMIVANE_TESTS_SOURCE_DIR) + u"/../packaging/lumivane-cli.bash-completion"_s)
        .absolutePath();
}

// The bash-completion package's functions (_filedir), which the script uses when a user's
// shell has them and replaces with compgen otherwise.
const QString bashCompletionLibrary = u"/usr/share/bash-completion/bash_completion"_s;

// Runs the completion function as bash does on <Tab>: COMP_WORDS holds the words of the line,
// the last one being completed, and what it offers comes back sorted. A bash started in
// `directory`, with or without the bash-completion package's functions loaded.
QStringList complete(const QStringList& words, const QString& directory, bool withLibrary)
{
    QProcess bash;
    bash.setWorkingDirectory(directory);
    bash.start(u"/bin/bash"_s,
        QStringList { u"--norc"_s, u"--noprofile"_s, u"-c"_s,
            uR"(if [[ -n $2 ]]; then source "$2" || exit 3; fi
source "$1" || exit 3
shift 2
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
_lumivane_cli || exit 4
printf '%s\n' "${COMPREPLY[@]}")"_s,
            u"bash"_s, completionScript(), withLibrary ? bashCompletionLibrary : QString() }
            + words);
    if (!bash.waitForFinished(10000) || bash.exitStatus() != QProcess::NormalExit
        || bash.exitCode() != 0)
        return { u"<bash failed: "_s + QString::fromUtf8(bash.readAllStandardError()) + u'>' };
    QStringList offered = QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n');
    offered.removeAll(QString());
    offered.sort();
    return offered;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// The bash completion of lumivane-cli is written by hand: what it offers is checked against
// the built program's --help, so a new command or option fails here until the script has it.
class TestCliCompletion : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_directory;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_directory.isValid());
        for (const QString& name : { u"clip.mp4"_s, u"my film.mkv"_s, u"-odd.ts"_s }) {
            QFile file(m_directory.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(m_directory.path()).mkdir(u"season 1"_s));
    }

    // Everything --help lists: the commands, the program's options and each command's options
    // (one row per command of the built program).
    void offersWhatHelpLists_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("expected");
        const CliHelp program = cliHelp({ u"--help"_s });
        QTest::newRow("commands") << QStringList { u"lumivane-cli"_s, QString() }
                                  << sorted(program.commands);
        QTest::newRow("program options")
            << QStringList { u"lumivane-cli"_s, u"-"_s } << sorted(program.optionNames());
        for (const QString& command : program.commands) {
            QTest::newRow(qPrintable(command + u" options"_s)) << QStringList { u"lumivane-cli"_s,
                command, u"-"_s } << sorted(cliHelp({ command, u"--help"_s }).optionNames());
        }
    }
    void offersWhatHelpLists()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, expected);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(complete(words, m_directory.path(), false), expected);
    }

    // Each row twice: in a plain bash, and with the bash-completion package loaded as in most
    // users' shells (file names then come from its _filedir).
    void completesPrefixes_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("withLibrary");
        const bool haveLibrary = QFile::exists(bashCompletionLibrary);
        const auto row = [haveLibrary](const char* name, QStringList words, QStringList expected) {
            words.prepend(u"lumivane-cli"_s);
            QTest::addRow("%s", name) << words << expected << false;
            if (haveLibrary)
                QTest::addRow("%s, bash-completion", name) << words << expected << true;
        };
        row("command", { u"d"_s }, { u"discover"_s });
        row("command after a program option", { u"-v"_s, u"se"_s }, { u"serve"_s });
        row("option of the command", { u"discover"_s, u"--s"_s }, { u"--seconds"_s });
        row("no options of another command", { u"probe"_s, u"--p"_s }, {});
        row("command named by help", { u"help"_s, u"p"_s }, { u"probe"_s });
        row("file operand", { u"probe"_s, u"c"_s }, { u"clip.mp4"_s });
        row("file with a space", { u"serve"_s, u"clip.mp4"_s, u"my"_s }, { u"my film.mkv"_s });
        row("directory", { u"serve"_s, u"sea"_s }, { u"season 1"_s });
        row("file value of --hls", { u"serve"_s, u"--hls"_s, u"m"_s }, { u"my film.mkv"_s });
        // bash splits "--hls=c" at the equals sign into three words.
        row("file value after =", { u"serve"_s, u"--hls"_s, u"="_s, u"c"_s }, { u"clip.mp4"_s });
        row("number value", { u"serve"_s, u"--port"_s, QString() }, {});
        row("no files for discover", { u"discover"_s, u"c"_s }, {});
        row("operand after --", { u"serve"_s, u"--"_s, u"-"_s }, { u"-odd.ts"_s });
    }
    void completesPrefixes()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, expected);
        QFETCH(bool, withLibrary);
        QCOMPARE(complete(words, m_directory.path(), withLibrary), expected);
    }
};

QTEST_GUILESS_MAIN(TestCliCompletion)
#include "tst_cli_completion.moc"
