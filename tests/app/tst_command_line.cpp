#include "app/command_line.h"
#include "station/profile_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <utility>
#include <vector>

Q_DECLARE_METATYPE(std::vector<sim::SimulatedFault>)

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
    QString value;              // for an option that takes one
    QStringList alongside = {}; // what the option needs beside it
    // What the parser makes of an option that does not answer.
    app::CommandLine::Action parsedAs = app::CommandLine::Action::Run;
};

// A log of whole frames: the captures are raw streams cut inside a frame,
// which --verify reports.
QString WholeFramesLog() {
    static const QTemporaryDir folder;
    QString path = folder.filePath(u"TIC1HISTO.txt"_s);
    QFile capture(QStringLiteral(QUALVEN_FIXTURES_DIR "/hist_tri_base_lains_2023_canon.bin"));
    QFile log(path);
    if (!log.exists() && capture.open(QIODevice::ReadOnly) && log.open(QIODevice::WriteOnly)) {
        const QByteArray stream = capture.readAll();
        const qsizetype start = stream.indexOf('\x02');
        log.write(stream.mid(start, stream.lastIndexOf("\r\x03") + 2 - start));
    }
    return path;
}

const QHash<QString, OptionDoes>& WhatOptionsDo() {
    static const QHash<QString, OptionDoes> table = {
        // The usage line names the program's file.
        {u"-?"_s, {true, u"Usage: qualven-tests [options] [FILE...]\n"_s, {}}},
        {u"-h"_s, {true, u"Usage: qualven-tests [options] [FILE...]\n"_s, {}}},
        {u"--help"_s, {true, u"Usage: qualven-tests [options] [FILE...]\n"_s, {}}},
        // Qt's own options besides the program's.
        {u"--help-all"_s, {true, u"-platform"_s, {}}},
        {u"-v"_s, {true, u"QUALVEN 2 Compteurs tests 1.21\n"_s, {}}},
        {u"--version"_s, {true, u"QUALVEN 2 Compteurs tests 1.21\n"_s, {}}},
        {u"--simulate"_s, {false, {}, {}}},
        {u"--driver"_s, {false, {}, u"vendor"_s}},
        {u"--check"_s, {false, {}, {}}},
        {u"--meters"_s, {false, {}, u"1"_s, {u"--check"_s}}},
        {u"--mode"_s, {false, {}, u"standard"_s, {u"--check"_s}}},
        {u"--frames"_s, {false, {}, u"5"_s, {u"--check"_s}}},
        {u"--json"_s, {false, {}, {}, {u"--check"_s}}},
        {u"--all"_s, {false, {}, {}, {u"--check"_s}}},
        {u"--wait"_s, {false, {}, {}, {u"--check"_s}}},
        {u"--learn"_s, {false, {}, {}, {u"--check"_s}}},
        {u"--operator"_s, {false, {}, u"hélène"_s, {u"--check"_s}}},
        {u"--records"_s, {false, {}, u"postgresql://banc@serveur/qualite"_s}},
        {u"--bench"_s, {false, {}, {}}},
        {u"--profil"_s, {false, {}, u"atelier.toml"_s}},
        {u"--profil-exemple"_s, {true, u"\ntrames = 3\n"_s, {}}},
        {u"--verify"_s, {true, u"trames, 0 en erreur\n"_s, {}, {WholeFramesLog()}}},
        // Writes a file from the records: tests/report runs it.
        {u"--rapport"_s, {false, {}, u"rapport.xlsx"_s, {}, app::CommandLine::Action::Report}},
        {u"--depuis"_s,
         {false,
          {},
          u"2026-03-01"_s,
          {u"--rapport"_s, u"rapport.xlsx"_s},
          app::CommandLine::Action::Report}},
        {u"--jusqu-au"_s,
         {false,
          {},
          u"2026-03-31"_s,
          {u"--rapport"_s, u"rapport.xlsx"_s},
          app::CommandLine::Action::Report}},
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

    void bench_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("bench");
        QTest::newRow("window") << QStringList{} << false;
        QTest::newRow("bench mode") << QStringList{u"--bench"_s} << true;
        QTest::newRow("bench mode, simulated")
            << QStringList{u"--simulate"_s, u"--bench"_s} << true;
    }
    void bench() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, bench);
        const app::CommandLine result =
            app::ParseCommandLine(QStringList{u"qualven-tests"_s} + arguments);
        QCOMPARE(result.action, Action::Run);
        QCOMPARE(result.benchMode, bench);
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

    void check_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::vector<int>>("meters");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("json");
        QTest::newRow("defaults") << QStringList{u"--check"_s} << std::vector<int>{1, 2}
                                  << int(tic::Mode::None) << 3 << false;
        QTest::newRow("one meter, Standard, five frames, JSON")
            << QStringList{u"--check"_s,  u"--meters"_s, u"1"_s, u"--mode"_s,
                           u"standard"_s, u"--frames"_s, u"5"_s, u"--json"_s}
            << std::vector<int>{1} << int(tic::Mode::Standard) << 5 << true;
        QTest::newRow("meters in the order given")
            << QStringList{u"--check"_s, u"--meters=2,1"_s, u"--mode=historique"_s}
            << std::vector<int>{2, 1} << int(tic::Mode::Historique) << 3 << false;
    }
    void check() {
        QFETCH(QStringList, arguments);
        QFETCH(std::vector<int>, meters);
        QFETCH(int, mode);
        QFETCH(int, frames);
        QFETCH(bool, json);
        const app::CommandLine result =
            app::ParseCommandLine(QStringList{u"qualven-tests"_s} + arguments);
        QCOMPARE(result.action, Action::Run);
        QVERIFY(result.check);
        QCOMPARE(result.checkOptions.meters, meters);
        QCOMPARE(int(result.checkOptions.mode), mode);
        QCOMPARE(result.checkOptions.frames, frames);
        QCOMPARE(result.json, json);
    }

    void simulatedFault_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("fault");
        QTest::newRow("plain") << u"--simulate"_s << int(sim::SimulatedFault::None);
        for (const sim::SimulatedFaultName& entry : sim::SimulatedFaultNames) {
            const QString name =
                QString::fromLatin1(entry.name.data(), qsizetype(entry.name.size()));
            QTest::newRow(entry.name.data()) << u"--simulate="_s + name << int(entry.fault);
        }
    }
    void simulatedFault() {
        QFETCH(QString, argument);
        QFETCH(int, fault);
        const app::CommandLine result =
            app::ParseCommandLine({u"qualven-tests"_s, u"--check"_s, argument});
        QCOMPARE(result.action, Action::Run);
        QVERIFY(result.simulate);
        QCOMPARE(int(result.fault), fault);
        QCOMPARE(result.simulatedBoxes,
                 std::vector<sim::SimulatedFault>{sim::SimulatedFault(fault)});
    }

    void simulatedBoxes_data() {
        using sim::SimulatedFault;
        QTest::addColumn<QString>("argument");
        QTest::addColumn<std::vector<SimulatedFault>>("boxes");
        QTest::newRow("one good") << u"--simulate=ok"_s
                                  << std::vector<SimulatedFault>{SimulatedFault::None};
        QTest::newRow("good and dead")
            << u"--simulate=ok,meter2-dead"_s
            << std::vector<SimulatedFault>{SimulatedFault::None, SimulatedFault::Meter2Dead};
        QTest::newRow("three") << u"--simulate=no-switch,ok,ok"_s
                               << std::vector<SimulatedFault>{SimulatedFault::NoSwitch,
                                                              SimulatedFault::None,
                                                              SimulatedFault::None};
    }
    void benchModes_data() {
        using Bench = app::CommandLine::Bench;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("bench");
        QTest::newRow("one box") << QStringList{u"--check"_s} << int(Bench::One);
        QTest::newRow("all") << QStringList{u"--check"_s, u"--all"_s} << int(Bench::All);
        QTest::newRow("wait") << QStringList{u"--wait"_s, u"--check"_s, u"--meters"_s, u"1"_s}
                              << int(Bench::Wait);
    }
    void benchModes() {
        QFETCH(QStringList, arguments);
        QFETCH(int, bench);
        const app::CommandLine result =
            app::ParseCommandLine(QStringList{u"qualven-tests"_s} + arguments);
        QCOMPARE(result.action, Action::Run);
        QCOMPARE(int(result.bench), bench);
    }

    void simulatedBoxes() {
        QFETCH(QString, argument);
        QFETCH(std::vector<sim::SimulatedFault>, boxes);
        const app::CommandLine result =
            app::ParseCommandLine({u"qualven-tests"_s, u"--check"_s, argument});
        QCOMPARE(result.action, Action::Run);
        QVERIFY(result.simulate);
        QCOMPARE(result.simulatedBoxes, boxes);
        QCOMPARE(result.fault, boxes.front());
    }

    void helpListsTheFaults() {
        const QString help = app::ParseCommandLine({u"qualven-tests"_s, u"--help"_s}).text;
        for (const sim::SimulatedFaultName& entry : sim::SimulatedFaultNames)
            QVERIFY2(
                help.contains(QString::fromLatin1(entry.name.data(), qsizetype(entry.name.size()))),
                entry.name.data());
        QVERIFY(help.contains(u"--check"_s));
    }

    void helpNamesTheProgram_data() {
        QTest::addColumn<QString>("started"); // the arguments' first element
        QTest::addColumn<QString>("named");
        QTest::newRow("installed") << u"/usr/bin/qualven-tests"_s << u"qualven-tests"_s;
        QTest::newRow("from the build tree")
            << u"build/debug/app/qualven-tests"_s << u"qualven-tests"_s;
        QTest::newRow("a renamed copy")
            << u"/opt/banc 2/qualven-tests-essai"_s << u"qualven-tests-essai"_s;
        QTest::newRow("no name") << QString() << u"qualven-tests"_s;
    }
    // Whatever the application object's arguments (here the test's own).
    void helpNamesTheProgram() {
        QFETCH(QString, started);
        QFETCH(QString, named);
        const QString help = app::ParseCommandLine({started, u"--help"_s}).text;
        QCOMPARE(help.section(u'\n', 0, 0), u"Usage: %1 [options] [FILE...]"_s.arg(named));
        QVERIFY(help.contains(u"--simulate"_s));
    }

    void badValues_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("textPart");
        QTest::newRow("meter 3") << QStringList{u"--check"_s, u"--meters"_s, u"3"_s}
                                 << u"Bad value '3' for --meters"_s;
        QTest::newRow("meter twice") << QStringList{u"--check"_s, u"--meters"_s, u"1,1"_s}
                                     << u"Bad value '1,1' for --meters"_s;
        QTest::newRow("no meter") << QStringList{u"--check"_s, u"--meters="_s}
                                  << u"Bad value '' for --meters"_s;
        QTest::newRow("mode") << QStringList{u"--check"_s, u"--mode"_s, u"Linky"_s}
                              << u"Bad value 'Linky' for --mode"_s;
        QTest::newRow("no frames")
            << QStringList{u"--check"_s, u"--frames"_s, u"0"_s} << u"Bad value '0' for --frames"_s;
        QTest::newRow("frames not a number") << QStringList{u"--check"_s, u"--frames"_s, u"3x"_s}
                                             << u"Bad value '3x' for --frames"_s;
        QTest::newRow("unknown fault")
            << QStringList{u"--simulate=meter3-dead"_s} << u"Unknown fault 'meter3-dead'"_s;
        QTest::newRow("unknown fault in a list")
            << QStringList{u"--simulate=ok,meter3-dead"_s} << u"Unknown fault 'meter3-dead'"_s;
        QTest::newRow("empty box in a list")
            << QStringList{u"--simulate=ok,,ok"_s} << u"Unknown fault ''"_s;
        QTest::newRow("check option alone")
            << QStringList{u"--json"_s} << u"--json goes with --check"_s;
        QTest::newRow("all alone") << QStringList{u"--all"_s} << u"--all goes with --check"_s;
        QTest::newRow("all and wait") << QStringList{u"--check"_s, u"--all"_s, u"--wait"_s}
                                      << u"--all and --wait do not go together"_s;
        QTest::newRow("json for several boxes")
            << QStringList{u"--check"_s, u"--wait"_s, u"--json"_s}
            << u"--json goes with the check of one box"_s;
        QTest::newRow("value missing") << QStringList{u"--check"_s, u"--frames"_s} << u"--frames"_s;
        QTest::newRow("profile without file")
            << QStringList{u"--check"_s, u"--profil="_s} << u"--profil needs a file"_s;
        for (const auto& [name, control] :
             {std::pair{"operator with a line break", u"Inès\nDupont"_s},
              std::pair{"operator with an escape", u"Inès\x1b[2J"_s},
              std::pair{"operator with a C1 control", u"Inès\u0085Dupont"_s}}) {
            QTest::newRow(name) << QStringList{u"--check"_s, u"--operator"_s, control}
                                << u"--operator: the name holds a control character"_s;
        }
    }
    void badValues() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, textPart);
        const app::CommandLine result =
            app::ParseCommandLine(QStringList{u"qualven-tests"_s} + arguments);
        QCOMPARE(result.action, Action::Reject);
        QVERIFY2(result.text.contains(textPart), qPrintable(result.text));
        QVERIFY(result.text.contains(u"--help"_s));
    }

    void verify_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("files") << QStringList{u"--verify"_s, u"a.txt"_s, u"b.bin"_s}
                               << Action::Verify << QStringList{u"a.txt"_s, u"b.bin"_s};
        QTest::newRow("option after the files")
            << QStringList{u"a.txt"_s, u"--verify"_s} << Action::Verify << QStringList{u"a.txt"_s};
        QTest::newRow("no file") << QStringList{u"--verify"_s} << Action::Reject << QStringList{};
        QTest::newRow("help wins") << QStringList{u"--verify"_s, u"--help"_s, u"a.txt"_s}
                                   << Action::ShowHelp << QStringList{};
    }
    // Checking files and driving a box are different runs.
    void verifyRefusesTheBoxOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("named");
        const QString log = WholeFramesLog();
        QTest::newRow("--check --verify")
            << QStringList{u"--check"_s, u"--verify"_s, log} << u"--check"_s;
        QTest::newRow("--verify --check --json")
            << QStringList{u"--verify"_s, log, u"--check"_s, u"--json"_s} << u"--check"_s;
        QTest::newRow("--json") << QStringList{u"--verify"_s, log, u"--json"_s} << u"--json"_s;
        QTest::newRow("--meters") << QStringList{u"--verify"_s, log, u"--meters"_s, u"1"_s}
                                  << u"--meters"_s;
        QTest::newRow("--mode") << QStringList{u"--verify"_s, u"--mode=standard"_s, log}
                                << u"--mode"_s;
        QTest::newRow("--frames") << QStringList{u"--verify"_s, log, u"--frames"_s, u"5"_s}
                                  << u"--frames"_s;
        QTest::newRow("--simulate")
            << QStringList{u"--simulate"_s, u"--verify"_s, log} << u"--simulate"_s;
        QTest::newRow("--simulate=FAULT")
            << QStringList{u"--verify"_s, log, u"--simulate=meter1-dead"_s} << u"--simulate"_s;
        QTest::newRow("--driver") << QStringList{u"--verify"_s, log, u"--driver=libftdi"_s}
                                  << u"--driver"_s;
        QTest::newRow("--records")
            << QStringList{u"--verify"_s, log, u"--records=csv"_s} << u"--records"_s;
        QTest::newRow("--profil") << QStringList{u"--verify"_s, log, u"--profil"_s,
                                                 u"atelier.toml"_s}
                                  << u"--profil"_s;
    }
    void verifyRefusesTheBoxOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        const Outcome outcome = RunProgram(arguments);
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(outcome.out, QString());
        QVERIFY2(outcome.err.contains(u"--verify and %1 do not go together"_s.arg(named)),
                 qPrintable(outcome.err));
    }

    void verify() {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QStringList, files);
        const app::CommandLine result =
            app::ParseCommandLine(QStringList{u"qualven-tests"_s} + arguments);
        QCOMPARE(result.action, action);
        QCOMPARE(result.files, files);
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
            const app::CommandLine parsed =
                app::ParseCommandLine(QStringList{u"qualven-tests"_s, argument} + does->alongside);
            QCOMPARE(parsed.action, does->parsedAs);
            return;
        }
        const Outcome outcome = RunProgram(QStringList{option} + does->alongside);
        QVERIFY2(outcome.exitCode == 0,
                 qPrintable(u"exit %1, %2"_s.arg(outcome.exitCode).arg(outcome.err)));
        QVERIFY2(outcome.out.contains(does->printed), qPrintable(outcome.out));
    }

    void records_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("said"); // in the help or the error

        QTest::newRow("default in the help")
            << QStringList{u"--help"_s} << Action::ShowHelp << u"bilan.csv"_s;
        QTest::newRow("server in the help")
            << QStringList{u"--help"_s, u"--records"_s, u"postgresql://banc@serveur:5433/qualite"_s}
            << Action::ShowHelp << u"PostgreSQL server postgresql://banc@serveur:5433/qualite"_s;
        QTest::newRow("the bench's file")
            << QStringList{u"--help"_s, u"--records=csv"_s} << Action::ShowHelp << u"bilan.csv"_s;
        QTest::newRow("local socket")
            << QStringList{u"--records"_s, u"postgresql:///qualite?host=/run/pg&port=5433"_s}
            << Action::Run << QString();
        QTest::newRow("password refused")
            << QStringList{u"--records"_s, u"postgresql://banc:secret@serveur/qualite"_s}
            << Action::Reject << u"pgpass"_s;
        QTest::newRow("not a URI") << QStringList{u"--records"_s, u"/srv/bilans.csv"_s}
                                   << Action::Reject << u"non reconnue"_s;
        QTest::newRow("value missing")
            << QStringList{u"--records"_s} << Action::Reject << QString();
    }
    void records() {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QString, said);
        const app::CommandLine parsed =
            app::ParseCommandLine(QStringList{u"qualven-tests"_s} + arguments);
        QCOMPARE(parsed.action, action);
        if (said.isEmpty())
            return;
        const Outcome outcome = RunProgram(arguments);
        const QString text = outcome.out + outcome.err;
        QCOMPARE(outcome.exitCode, action == Action::Reject ? 2 : 0);
        QVERIFY2(text.contains(said), qPrintable(text));
        QVERIFY2(!text.contains(u"secret"_s), qPrintable(text));
    }

    void versionIsTheAboutWindows() { QCOMPARE(app::ProgramVersion(), u"1.21"_s); }

    // What --profil-exemple prints is a profile file that reads back to the
    // built-in profile, with the built-in profile's hash, as --help says.
    void profileExampleLoadsBack() {
        QProcess program;
        program.start(QStringLiteral(QUALVEN_PROGRAM), {u"--profil-exemple"_s});
        QVERIFY(program.waitForFinished(ProgramTimeoutMs));
        QCOMPARE(program.exitCode(), 0);
        const QByteArray example = program.readAllStandardOutput();
        QCOMPARE(example, QByteArray::fromStdString(station::ExampleProfileText()));

        const QTemporaryDir folder;
        const QString file = folder.filePath(u"exemple.toml"_s);
        QFile output(file);
        QVERIFY(output.open(QIODevice::WriteOnly) && output.write(example) == example.size());
        output.close();
        const station::ProfileLoad load = station::LoadProfileFile(file);
        QVERIFY2(load.loaded, qPrintable(load.error));
        QVERIFY(load.loaded->profile == station::DefaultStationProfile());

        const QString sha256 = station::BuiltInProfile().sha256;
        const Outcome builtIn = RunProgram({u"--help"_s});
        QVERIFY2(builtIn.out.contains(u"\nStation profile: défaut (built in), SHA-256 "_s + sha256 +
                                      u'\n'),
                 qPrintable(builtIn.out));
        const Outcome fromFile = RunProgram({u"--help"_s, u"--profil"_s, file});
        QVERIFY2(fromFile.out.contains(u"\nStation profile: "_s + file + u", SHA-256 "_s + sha256 +
                                       u'\n'),
                 qPrintable(fromFile.out));
    }

    // A profile that does not check stops the run at start: status 2, the
    // file, the line and the key on standard error, and nothing checked.
    void brokenProfileRefusedAtStart_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--check") << QStringList{u"--check"_s};
        QTest::newRow("--check --all") << QStringList{u"--check"_s, u"--all"_s};
        QTest::newRow("--check --json") << QStringList{u"--check"_s, u"--json"_s};
    }
    void brokenProfileRefusedAtStart() {
        QFETCH(QStringList, arguments);
        const QTemporaryDir folder;
        const QString file = folder.filePath(u"casse.toml"_s);
        QFile broken(file);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("[lecture]\ntrames = 1\n\n[compteur.trames_invalides]\nmax = 2\nmin = 3\n");
        broken.close();
        const Outcome outcome =
            RunProgram(arguments + QStringList{u"--profil"_s, file, u"--simulate"_s});
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(outcome.out, QString());
        QCOMPARE(outcome.err, u"Profil de station refusé : "_s + file +
                                  u", ligne 6, clé compteur.trames_invalides.min : min (3) "
                                  "au-dessus de max (2)\n"_s);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
