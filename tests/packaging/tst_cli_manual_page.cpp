#include "app/cli/cli_app.h"
#include "app/cli/cli_options.h"
#include "support/cli_help.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTest>

using namespace lumivane;
using namespace lumivane::test;
using namespace Qt::StringLiterals;

namespace {

// What the manual page says about the program or one command.
struct ManualSection
{
    QString synopsis;
    QList<CliHelpOption> options;

    QStringList optionTexts() const
    {
        QStringList texts;
        for (const CliHelpOption& option : options)
            texts << option.text();
        return texts;
    }
};

struct ManualPage
{
    QString version; // from the .TH line
    QStringList commands; // the .SS headings under COMMANDS, in order
    ManualSection program; // OPTIONS
    QHash<QString, ManualSection> sections; // by command
};

// A line of the page as the reader sees it: font changes dropped, escaped hyphens made plain,
// and the arguments of the font macros (.B, .BI, .BR, .I...) joined as they print.
QString plain(QString line)
{
    static const QRegularExpression fontMacro(uR"(^\.(?:B|I|BI|IB|BR|RB|IR|RI)\s+(.*)$)"_s);
    static const QRegularExpression argument(uR"re("([^"]*)"|(\S+))re"_s);
    line.remove(QRegularExpression(uR"(\\f[BIRP])"_s));
    line.replace(u"\\-"_s, u"-"_s);
    const auto macro = fontMacro.match(line);
    if (!macro.hasMatch())
        return line;
    QString joined;
    for (auto it = argument.globalMatch(macro.captured(1)); it.hasNext();) {
        const auto part = it.next();
        joined += part.captured(1).isNull() ? part.captured(2) : part.captured(1);
    }
    return joined;
}

// Reads the page by the conventions its header comment states.
ManualPage readManualPage(const QString& path)
{
    static const QRegularExpression tag(uR"(^(?:(-\w), )?(--[\w-]+)(?: (\S+))?$)"_s);
    static const QRegularExpression range(uR"(Range: (-?\d+ to -?\d+)\.)"_s);
    static const QRegularExpression defaultValue(uR"(Default: (\S+)\.)"_s);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    ManualPage page;
    QString heading;
    ManualSection* section = nullptr;
    CliHelpOption* option = nullptr;
    bool tagNext = false;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (raw.startsWith(u".\\\""_s))
            continue;
        if (raw.startsWith(u".TH "_s)) {
            page.version = raw.section(u'"', 3, 3).section(u' ', -1);
        } else if (raw.startsWith(u".SH "_s)) {
            heading = raw.mid(4).remove(u'"');
            section = heading == u"OPTIONS" ? &page.program : nullptr;
            option = nullptr;
        } else if (raw.startsWith(u".SS "_s) && heading == u"COMMANDS") {
            const QString command = raw.mid(4).remove(u'"');
            page.commands << command;
            section = &page.sections[command];
            option = nullptr;
        } else if (raw == u".TP") {
            tagNext = section != nullptr;
            option = nullptr;
        } else if (raw == u".PP") {
            option = nullptr;
        } else if (tagNext) {
            tagNext = false;
            const auto match = tag.match(plain(raw));
            if (match.hasMatch()) {
                section->options << CliHelpOption { match.captured(1), match.captured(2),
                    match.captured(3), {}, {} };
                option = &section->options.last();
            }
        } else if (option && !raw.startsWith(u'.')) {
            const QString text = plain(raw);
            if (const auto match = range.match(text); match.hasMatch())
                option->range = match.captured(1);
            if (const auto match = defaultValue.match(text); match.hasMatch())
                option->defaultValue = match.captured(1);
        } else if (section && section != &page.program && section->synopsis.isEmpty()
            && !raw.startsWith(u'.')) {
            section->synopsis = plain(raw);
        }
    }
    return page;
}

QString manualPagePath(const QString& name = u"lumivane-cli.1"_s)
{
    return QStringLiteral(LUMIVANE_TESTS_SOURCE_DIR) + u"/../docs/"_s + name;
}

} // namespace

// The manual page of lumivane-cli is written by hand; the built program's --help is generated
// from the option tables. Every command, synopsis, option, value name, range and default must
// agree, so a command or option added to the tables fails here until the page describes it.
class TestCliManualPage : public QObject
{
    Q_OBJECT

private:
    ManualPage m_page;
    CliHelp m_programHelp;

private Q_SLOTS:
    void initTestCase()
    {
        m_page = readManualPage(manualPagePath());
        QVERIFY2(!m_page.commands.isEmpty(), qPrintable(manualPagePath()));
        m_programHelp = cliHelp({ u"--help"_s });
        QVERIFY(!m_programHelp.commands.isEmpty());
    }

    void pageDescribesEveryCommandInOrder() { QCOMPARE(m_page.commands, m_programHelp.commands); }

    void programOptionsAgree()
    {
        QCOMPARE(m_page.program.optionTexts(), m_programHelp.optionTexts());
    }

    // One row per command of the built program, so a command the page lacks is a failing row.
    void commandSectionAgrees_data()
    {
        QTest::addColumn<QString>("command");
        for (const QString& command : cliHelp({ u"--help"_s }).commands)
            QTest::newRow(qPrintable(command)) << command;
    }
    void commandSectionAgrees()
    {
        QFETCH(QString, command);
        QVERIFY2(m_page.sections.contains(command),
            qPrintable(u"docs/lumivane-cli.1 has no '.SS %1' under COMMANDS"_s.arg(command)));
        const ManualSection& section = m_page.sections[command];
        const CliHelp help = cliHelp({ command, u"--help"_s });
        QVERIFY(!help.usage.isEmpty());
        QCOMPARE(section.synopsis, help.usage);

        // The options every command accepts are described once, under OPTIONS.
        QStringList common;
        for (const CliOption& option : cliCommonOptions())
            common << QString::fromUtf8(option.name);
        QStringList own;
        for (const CliHelpOption& option : help.options) {
            if (!common.contains(option.name))
                own << option.text();
        }
        QCOMPARE(section.optionTexts(), own);
    }

    // The window's page too: both carry the version in their title line.
    void versionIsTheProgramsVersion_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("lumivane-cli.1") << u"lumivane-cli.1"_s;
        QTest::newRow("lumivane.1") << u"lumivane.1"_s;
    }
    void versionIsTheProgramsVersion()
    {
        QFETCH(QString, page);
        QCOMPARE(readManualPage(manualPagePath(page)).version, cliVersion());
    }
};

QTEST_GUILESS_MAIN(TestCliManualPage)
#include "tst_cli_manual_page.moc"
