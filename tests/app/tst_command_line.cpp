#include "app/command_line.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using Action = app::CommandLine::Action;

namespace {

constexpr int ProgramTimeoutMs = 60000;

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program with no display at all, as from a console.
Outcome RunProgram(const QStringList& arguments) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUALVEN_PROGRAM), arguments);
    if (!program.waitForFinished(ProgramTimeoutMs)) {
        program.kill();
        program.waitForFinished();
        return {};
    }
    const int exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    return {exitCode, QString::fromLocal8Bit(program.readAllStandardOutput()),
            QString::fromLocal8Bit(program.readAllStandardError())};
}

// The option names that a help text lists ("-h", "--help", "--simulate"...).
QStringList ListedOptions(const QString& help) {
    static const QRegularExpression optionLine(u"^  (-\\S.*?)(?:  |$)"_s,
                                               QRegularExpression::MultilineOption);
    QStringList names;
    for (const QRegularExpressionMatch& line : optionLine.globalMatch(help)) {
        for (const QString& spelling : line.captured(1).split(u", "_s)) {
            names.append(spelling.section(u' ', 0, 0));
        }
    }
    return names;
}

// What each option does. An option that answers is run and must print its
// text and exit; an option that starts the window is checked through the
// parser that the program uses, as running it would not end.
struct OptionDoes {
    bool answers = true;
    QString printed;
    QString value; // for an option that takes one
};

const QHash<QString, OptionDoes>& WhatOptionsDo() {
    static const QHash<QString, OptionDoes> table = {
        {u"-?"_s, {true, u"--simulate"_s, {}}},
        {u"-h"_s, {true, u"--simulate"_s, {}}},
        {u"--help"_s, {true, u"--simulate"_s, {}}},
        // Qt's own options besides the program's.
        {u"--help-all"_s, {true, u"-platform"_s, {}}},
        {u"-v"_s, {true, u"QUALVEN 2 Compteurs tests 1.21\n"_s, {}}},
        {u"--version"_s, {true, u"QUALVEN 2 Compteurs tests 1.21\n"_s, {}}},
        {u"--simulate"_s, {false, {}, {}}},
        {u"--driver"_s, {false, {}, u"vendor"_s}},
    };
    return table;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QCoreApplication::setApplicationName(u"QUALVEN 2 Compteurs tests"_s); }

    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("simulate");
        QTest::addColumn<QString>("textPart");
        QTest::newRow("nothing") << QStringList{} << Action::Run << false << QString();
        QTest::newRow("simulate") << QStringList{u"--simulate"_s} << Action::Run << true
                                  << QString();
        QTest::newRow("help") << QStringList{u"--help"_s} << Action::ShowHelp << false
                              << u"--simulate"_s;
        QTest::newRow("help with Qt's options")
            << QStringList{u"--help-all"_s} << Action::ShowHelpAll << false << QString();
        QTest::newRow("short help")
            << QStringList{u"-h"_s} << Action::ShowHelp << false << u"--version"_s;
        QTest::newRow("version") << QStringList{u"--version"_s} << Action::ShowVersion << false
                                 << u"QUALVEN 2 Compteurs tests 1.21\n"_s;
        QTest::newRow("short version")
            << QStringList{u"-v"_s} << Action::ShowVersion << false << u"1.21"_s;
        QTest::newRow("unknown option")
            << QStringList{u"--bogus"_s} << Action::Reject << false << u"'bogus'"_s;
        QTest::newRow("stray argument")
            << QStringList{u"COM7"_s} << Action::Reject << false << u"'COM7'"_s;
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(bool, simulate);
        QFETCH(QString, textPart);
        const app::CommandLine result =
            app::ParseCommandLine(QStringList{u"qualven-tests"_s} + arguments);
        QCOMPARE(result.action, action);
        QCOMPARE(result.simulate, simulate);
        QVERIFY2(result.text.contains(textPart), qPrintable(result.text));
        if (action == Action::Reject) {
            QVERIFY(result.text.contains(u"--help"_s));
        }
    }

    void chipDriver_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<app::ChipDriver>("chipDriver");
        QTest::addColumn<QString>("textPart");
        QTest::newRow("default") << QStringList{} << Action::Run << app::ChipDriver::Libftdi
                                 << QString();
        QTest::newRow("vendor") << QStringList{u"--driver=vendor"_s} << Action::Run
                                << app::ChipDriver::Vendor << QString();
        QTest::newRow("libftdi") << QStringList{u"--driver"_s, u"libftdi"_s} << Action::Run
                                 << app::ChipDriver::Libftdi << QString();
        QTest::newRow("unknown driver")
            << QStringList{u"--driver=ftd2xx"_s} << Action::Reject << app::ChipDriver::Libftdi
            << u"Unknown chip driver 'ftd2xx'"_s;
        QTest::newRow("driver without name")
            << QStringList{u"--driver"_s} << Action::Reject << app::ChipDriver::Libftdi
            << u"Missing value after '--driver'"_s;
        QTest::newRow("help names the default")
            << QStringList{u"--help"_s} << Action::ShowHelp << app::ChipDriver::Libftdi
            << u"\nIn use: libftdi over libusb\n"_s;
        QTest::newRow("help names the vendor library")
            << QStringList{u"--driver=vendor"_s, u"--help"_s} << Action::ShowHelp
            << app::ChipDriver::Vendor << u"\nIn use: libftd2xx.so, the chip maker's library\n"_s;
        QTest::newRow("help names the simulated box")
            << QStringList{u"--simulate"_s, u"--driver=vendor"_s, u"--help"_s} << Action::ShowHelp
            << app::ChipDriver::Vendor << u"\nIn use: the simulated interface box\n"_s;
    }
    void chipDriver() {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(app::ChipDriver, chipDriver);
        QFETCH(QString, textPart);
        const app::CommandLine result =
            app::ParseCommandLine(QStringList{u"qualven-tests"_s} + arguments);
        QCOMPARE(result.action, action);
        if (action != Action::Reject)
            QCOMPARE(result.chipDriver, chipDriver);
        QVERIFY2(result.text.contains(textPart), qPrintable(result.text));
    }

    void everyListedOptionDoesWhatItSays_data() {
        QTest::addColumn<QString>("option");
        const Outcome help = RunProgram({u"--help"_s});
        QCOMPARE(help.exitCode, 0);
        const QStringList listed = ListedOptions(help.out);
        QVERIFY2(listed.contains(u"--help-all"_s), qPrintable(help.out));
        for (const QString& option : listed) {
            QTest::newRow(qPrintable(option)) << option;
        }
    }
    void everyListedOptionDoesWhatItSays() {
        QFETCH(QString, option);
        const auto does = WhatOptionsDo().constFind(option);
        QVERIFY2(does != WhatOptionsDo().cend(),
                 qPrintable(u"--help lists %1: say in this test what it does"_s.arg(option)));
        if (!does->answers) {
            const QString argument = does->value.isEmpty() ? option : option + u'=' + does->value;
            const app::CommandLine parsed = app::ParseCommandLine({u"qualven-tests"_s, argument});
            QCOMPARE(parsed.action, Action::Run);
            return;
        }
        const Outcome outcome = RunProgram({option});
        QVERIFY2(outcome.exitCode == 0,
                 qPrintable(u"exit %1, %2"_s.arg(outcome.exitCode).arg(outcome.err)));
        QVERIFY2(outcome.out.contains(does->printed), qPrintable(outcome.out));
    }

    void versionIsTheAboutWindows() { QCOMPARE(app::ProgramVersion(), u"1.21"_s); }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
