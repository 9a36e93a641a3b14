/*
 * Turns the argument list into one CommandLine value: an action with its data, or a Reject with
 * the error text. ParseCommandLine describes the options to a Qt parser, takes the fault list out
 * of --simulate itself, lets Qt parse the rest, then goes through a fixed series of tests and
 * returns at the first that settles the action. That order decides which option wins, so moving a
 * block changes the outcome when several options are given together. ShowHelpAllAndExit describes
 * the same options to a second parser and lets Qt print them.
 */
#include "command_line.h"

#include "app/record_store_choice.h"
#include "records/postgres_record_store.h"
#include "report/quality_report.h"
#include "station/station_profile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cstdlib>
#include <optional>

using namespace Qt::StringLiterals;

namespace app {

namespace {

// Highest value that --frames takes; the test and its error message both use it, so 1000 passes
// and 1001 is refused.
constexpr int MostFrames = 1000;

// Builds the list from the table of simulated faults, for both the help and the error on an
// unknown fault, so the two texts cannot drift apart.
QString FaultNames() {
    QStringList names;
    for (const sim::SimulatedFaultName& entry : sim::SimulatedFaultNames)
        names.append(
            QString::fromLatin1(entry.name.data(), static_cast<qsizetype>(entry.name.size())));
    return names.join(u", "_s);
}

// Starts from a fresh CommandLine, so nothing parsed before the error reaches the caller.
CommandLine Rejected(const QString& error) {
    CommandLine result;
    result.action = CommandLine::Action::Reject;
    result.text = error + u"\nTry '--help' for more information.\n"_s;
    return result;
}

// Gives one or two distinct meter numbers in the order typed, or nothing for a bad list. " 2, 1"
// gives {2, 1}; "1,1" is refused as a duplicate, and "1," because split keeps the empty part after
// the comma.
std::optional<std::vector<int>> MetersNamed(const QString& value) {
    std::vector<int> meters;
    for (const QString& part : value.split(u',')) {
        const QString number = part.trimmed();
        if (number != u"1"_s && number != u"2"_s)
            return std::nullopt;
        const int meter = number.toInt();
        for (const int seen : meters) {
            if (seen == meter)
                return std::nullopt;
        }
        meters.push_back(meter);
    }
    return meters;
}

// The optional tells a word that is not a mode from auto, which is valid and maps to Mode::None.
// The match is exact, so "Standard" with a capital is refused.
std::optional<tic::Mode> ModeNamed(const QString& value) {
    if (value == u"auto"_s)
        return tic::Mode::None;
    if (value == u"historique"_s)
        return tic::Mode::Historique;
    if (value == u"standard"_s)
        return tic::Mode::Standard;
    return std::nullopt;
}

} // namespace

QString ProgramVersion() {
    return QStringLiteral(QUALVEN_VERSION);
}

namespace {

// Simulation is tested first, as it leaves the chip driver unused: --simulate with --driver=vendor
// is still described as the simulated box.
QString DriverInUse(const CommandLine& commandLine) {
    if (commandLine.simulate)
        return u"the simulated interface box"_s;
    if (commandLine.chipDriver == ChipDriver::Libftdi)
        return u"libftdi over libusb"_s;
    return QString::fromUtf8(adapter::DefaultVendorLibrary) + u", the chip maker's library"_s;
}

QString DriverNames() {
#if defined(_WIN32)
    return u"'vendor' (FTD2XX.DLL, the only one here)"_s;
#else
    return u"'libftdi' (libftdi over libusb, the default) or 'vendor' (the chip maker's "
           "libftd2xx.so, loaded at start)"_s;
#endif
}

// Every option the program takes; --help lists them all.
struct Options {
    // help and version have no initializer: DescribeOptions fills them by position, so they must
    // stay the first two, in this order. ParseCommandLine also unpacks this struct by position.
    // Since each member has the same type, a member moved here without the same move there would
    // still compile and read the wrong option.
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption simulate{u"simulate"_s,
                                u"use the simulated interface box instead of USB hardware; "
                                "--simulate=FAULT gives it a fault, one of: "_s +
                                    FaultNames() +
                                    u"; --simulate=ok,meter2-dead,... plugs several boxes "
                                    "at start, each ok or with a fault"_s};
    QCommandLineOption driver{u"driver"_s, u"chip driver that reaches the box: "_s + DriverNames(),
                              u"name"_s};
    QCommandLineOption check{u"check"_s, u"check the box end to end, without a window"_s};
    QCommandLineOption meters{u"meters"_s, u"meters to check: 1, 2 or 1,2 (default)"_s, u"list"_s};
    QCommandLineOption mode{
        u"mode"_s, u"TIC mode: auto (default: Historique, then Standard), historique or standard"_s,
        u"mode"_s};
    QCommandLineOption frames{
        u"frames"_s, u"consecutive valid frames asked of each meter (default 3)"_s, u"N"_s};
    QCommandLineOption json{u"json"_s, u"print the check's outcome as one JSON object"_s};
    QCommandLineOption all{u"all"_s, u"with --check: check every box present, side by side; "
                                     "one line per box, exit 1 if any box fails"_s};
    QCommandLineOption wait{u"wait"_s, u"with --check: wait for boxes and check each one as it "
                                       "is plugged, one line per box, until SIGINT or SIGTERM"_s};
    QCommandLineOption learn{u"learn"_s,
                             u"learn the bench's meters (address and mode of meters 1 and 2) from "
                             "this box, known to be good; later checks fail a box whose meters "
                             "are swapped"_s};
    QCommandLineOption operatorName{
        u"operator"_s,
        u"who runs the checks, for the records, with --check or --bench (default: the operator set in the window, else the system user)"_s,
        u"name"_s};
    QCommandLineOption verify{
        u"verify"_s,
        u"check every frame of the log files or recordings given, with no window; a pipe or a "
        "FIFO is read until its writer closes it (a FIFO that no program opens within 5 s is "
        "given up), a device until it ends (more than 64 MiB is refused as endless). Exits "
        "with 0 when every frame passes, 1 when a frame fails, a file holds no frame or ends "
        "inside one, 2 when a file cannot be read to its end"_s};
    QCommandLineOption records{
        u"records"_s,
        u"keep the checks' records on a PostgreSQL server shared by the benches: a URI as psql "
        "takes it (postgresql://user@host:port/db, or "
        "postgresql:///db?host=/socket/folder&port=N), "
        "the password from ~/.pgpass or PGPASSWORD, never in the URI; 'csv' for "
        "enregistrements/bilan.csv (the default, or the setting records/store)"_s,
        u"URI"_s};
    QCommandLineOption bench{u"bench"_s,
                             u"start the window in bench mode: each box plugged is checked"_s};
    QCommandLineOption profile{
        u"profil"_s,
        u"the station profile, a TOML file: the box models, the frames asked, every limit with "
        "its marginal band, the chip's expected configuration (default: the setting "
        "station/profil, else the built-in profile); a file that does not check is refused at "
        "start"_s,
        u"FICHIER"_s};
    QCommandLineOption profileExample{
        u"profil-exemple"_s,
        u"print the built-in station profile as a TOML file, each key commented"_s};
    QCommandLineOption report{
        u"rapport"_s,
        u"write the quality report of the checks' records, with no window: a workbook "
        "(.xlsx) with the cover, every check, the yield per day, bench and operator, the "
        "defects' Pareto and each measurement's capability (Cpk), with charts; reads the "
        "store in use (see --records), writes FICHIER whole or not at all; exits with 0 "
        "when written, 2 when not"_s,
        u"FICHIER"_s};
    QCommandLineOption reportFrom{
        u"depuis"_s, u"with --rapport: the first day of the checks read (default: the first)"_s,
        u"AAAA-MM-JJ"_s};
    QCommandLineOption reportTo{
        u"jusqu-au"_s, u"with --rapport: the last day of the checks read (default: the last)"_s,
        u"AAAA-MM-JJ"_s};
};

Options DescribeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        u"Bench test of the QUALVEN meter interface boxes: routes a meter's TIC "
        "output to the serial line, shows the stream and logs every frame. With "
        "--check, tests one box end to end without a window: prints one line per "
        "step and the verdict last, appends a line to enregistrements/bilan.csv, "
        "and exits with 0 (CONFORME), 1 (NON CONFORME) or 2 (no box, the check could "
        "not run or was stopped; 128 + the signal's number when a signal stopped it)."_s);
    Options options{parser.addHelpOption(), parser.addVersionOption()};
    // A new option has to be added to this list as well as to the struct: the parser recognises
    // only the options registered with it.
    parser.addOptions({options.simulate, options.driver, options.check, options.meters,
                       options.mode, options.frames, options.json, options.all, options.wait,
                       options.learn, options.operatorName, options.verify, options.records,
                       options.bench, options.profile, options.profileExample, options.report,
                       options.reportFrom, options.reportTo});
    return options;
}

// Added by QCommandLineParser::addHelpOption beside -h, --help and -?.
const QString HelpAllOption = u"help-all"_s;

// The file name that the program was started by.
QString ProgramName(const QStringList& arguments) {
    // The empty list is tested first because constFirst() needs an element. DesktopFileName stands
    // in both for no argument at all and for a path without a file name, such as one ending in a
    // slash.
    const QString name =
        arguments.isEmpty() ? QString() : QFileInfo(arguments.constFirst()).fileName();
    return name.isEmpty() ? QString::fromLatin1(DesktopFileName) : name;
}

// Qt names the program in the usage line from the application object's
// arguments, and "<executable_name>" while there is none, as when the help
// is printed on the console: the line names the program it was started by.
QString NamingTheProgram(const QString& help, const QString& program) {
    // Replaces what stands between "Usage: " and " [options]": for a program named foo, "Usage:
    // <executable_name> [options] [FILE...]" becomes "Usage: foo [options] [FILE...]". Help whose
    // first line has another shape, or that has no line break (lineEnd is then -1), is returned
    // unchanged.
    const QString usage = u"Usage: "_s;
    const qsizetype lineEnd = help.indexOf(u'\n');
    const qsizetype options = help.indexOf(u" [options]"_s);
    if (!help.startsWith(usage) || options < 0 || options > lineEnd)
        return help;
    return usage + program + help.mid(options);
}

// Holds references to the caller's options, so it is good only for the length of the call. Naming
// the three keeps them apart from the list of refused ones.
struct ReportOptions {
    const QCommandLineOption& file;
    const QCommandLineOption& from;
    const QCommandLineOption& to;
};

// --rapport reads the records and writes a file: the options that drive a
// box or the window would be silently ignored. Its dates are checked here,
// so that a bad one is refused before anything is read.
CommandLine ReportAsked(const QCommandLineParser& parser, const ReportOptions& options,
                        std::initializer_list<const QCommandLineOption*> others,
                        CommandLine result) {
    for (const QCommandLineOption* other : others) {
        if (parser.isSet(*other))
            return Rejected(
                u"--rapport et --%1 ne vont pas ensemble : --rapport écrit le "
                "rapport des bilans, sans fenêtre ni boîtier."_s.arg(other->names().constFirst()));
    }
    result.reportFile = parser.value(options.file);
    if (result.reportFile.isEmpty())
        return Rejected(u"--rapport demande un nom de fichier (par exemple rapport.xlsx)."_s);
    result.reportFrom = parser.value(options.from);
    result.reportTo = parser.value(options.to);
    // Given empty is no open end: it is a date missing.
    for (const auto& [option, value] :
         {std::pair{&options.from, &result.reportFrom}, std::pair{&options.to, &result.reportTo}}) {
        // value() is empty both for an option left out and for one given empty; isSet tells the
        // two apart. An option left out stays empty and means an open end.
        if (parser.isSet(*option) && value->isEmpty())
            return Rejected(QString::fromStdString(report::CheckDay(
                                "--" + option->names().constFirst().toStdString(), {})) +
                            u'.');
    }
    // Each day reaches CheckPeriod as typed, or as an empty string for an open end; a text in
    // return is the reason for the refusal.
    if (const std::string error =
            report::CheckPeriod({result.reportFrom.toStdString(), result.reportTo.toStdString()});
        !error.empty())
        return Rejected(QString::fromStdString(error) + u'.');
    result.action = CommandLine::Action::Report;
    return result;
}

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    const auto [help, version, simulate, driver, check, meters, mode, frames, json, all, wait,
                learn, operatorName, verify, records, bench, profile, profileExample, report,
                reportFrom, reportTo] = DescribeOptions(parser);
    parser.addPositionalArgument(u"FILE"_s, u"with --verify: a file to check"_s, u"[FILE...]"_s);

    // The simulated box takes an optional fault, which the parser's options
    // cannot express: "--simulate=FAULT" is taken apart here.
    QStringList plain;
    QString faultName;
    bool faultGiven = false;
    for (const QString& argument : arguments) {
        const QString name = argument.section(u'=', 0, 0);
        // "--simulate=ok,meter2-dead" leaves "ok,meter2-dead" in faultName and passes a bare
        // "--simulate" on to Qt. Everything after the first '=' is kept, and when the option is
        // repeated the last list wins. The names are looked up further down, after the help and
        // version, so a wrong fault does not hide the help.
        if (argument.contains(u'=') && (name == u"--simulate"_s || name == u"-simulate"_s)) {
            faultGiven = true;
            faultName = argument.section(u'=', 1);
            plain.append(u"--simulate"_s);
        } else {
            plain.append(argument);
        }
    }

    if (!parser.parse(plain)) {
        CommandLine rejected = Rejected(parser.errorText());
        rejected.unknownOption = true;
        return rejected;
    }
    CommandLine result;
    // With --help or --version also given, this block is skipped and they win. Otherwise it always
    // returns, so further down positional arguments are no longer files to check.
    if (parser.isSet(verify) && !parser.isSet(help) && !parser.isSet(version)) {
        // Checking files and driving a box are different runs: an option of
        // the other kind would be silently ignored.
        for (const QCommandLineOption* boxOption :
             {&check, &meters, &mode, &frames, &json, &simulate, &driver, &records, &profile,
              &report, &reportFrom, &reportTo}) {
            if (parser.isSet(*boxOption))
                return Rejected(u"--verify and --%1 do not go together: --verify only checks "
                                "files."_s.arg(boxOption->names().constFirst()));
        }
        result.files = parser.positionalArguments();
        if (result.files.isEmpty())
            return Rejected(u"--verify needs at least one file."_s);
        result.action = CommandLine::Action::Verify;
        return result;
    }

    // Read before the help, whose last line names the driver in use. A wrong driver name is
    // therefore refused even when --help is given.
    if (parser.isSet(driver)) {
        const QString name = parser.value(driver);
        if (name == u"vendor"_s) {
            result.chipDriver = ChipDriver::Vendor;
#if !defined(_WIN32)
        } else if (name == u"libftdi"_s) {
            result.chipDriver = ChipDriver::Libftdi;
#endif
        } else {
            // On Windows "libftdi" ends up here too, since its branch is not compiled there;
            // DriverNames then lists the vendor driver alone.
            return Rejected(u"Unknown chip driver '%1': %2."_s.arg(name, DriverNames()));
        }
    }
    result.simulate = parser.isSet(simulate);
    result.recordsGiven = parser.isSet(records);
    result.records = parser.value(records);
    // The choice of the bench's own file is not a URI and skips the test; any other value given,
    // even an empty one, has to pass it. Like the driver, it is tested before the help.
    if (result.recordsGiven && result.records != QString::fromLatin1(RecordFileChoice)) {
        if (const std::string error = records::CheckPostgresUri(result.records.toStdString());
            !error.empty())
            return Rejected(u"Bad value for --records: "_s + QString::fromStdString(error) + u'.');
    }
    // Read before the help, which names the profile in use.
    result.profileFile = parser.value(profile);
    // An empty profileFile means that no profile was asked for, so an empty value has to be
    // refused here or it would pass for the default.
    if (parser.isSet(profile) && result.profileFile.isEmpty())
        return Rejected(u"--profil needs a file."_s);
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::ShowHelp;
        result.text = NamingTheProgram(parser.helpText(), ProgramName(arguments)) +
                      u"\nIn use: "_s + DriverInUse(result) + u'\n';
        return result;
    }
    // Only the action is set, without a text: this help includes the options of Qt's application
    // object, so the caller prints it through ShowHelpAllAndExit once that object exists.
    if (parser.isSet(HelpAllOption)) {
        result.action = CommandLine::Action::ShowHelpAll;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::ShowVersion;
        result.text = QCoreApplication::applicationName() + u' ' + ProgramVersion() + u'\n';
        return result;
    }
    if (parser.isSet(profileExample)) {
        result.action = CommandLine::Action::ShowProfileExample;
        result.text = QString::fromStdString(station::ExampleProfileText());
        return result;
    }
    // Files belong to --verify alone, and that case has already returned, so any positional
    // argument left is an error.
    if (!parser.positionalArguments().isEmpty())
        return Rejected(
            u"Unexpected argument '%1'."_s.arg(parser.positionalArguments().constFirst()));
    // result already carries the --records choice read above, which tells the report which store
    // to read; it is moved on so that this choice is kept.
    if (parser.isSet(report))
        return ReportAsked(parser, {report, reportFrom, reportTo},
                           {&check, &bench, &simulate, &driver, &learn, &operatorName, &profile},
                           std::move(result));
    // Reached only without --rapport, where a first or last day would have no effect.
    for (const QCommandLineOption* reportOnly : {&reportFrom, &reportTo}) {
        if (parser.isSet(*reportOnly))
            return Rejected(u"--%1 va avec --rapport."_s.arg(reportOnly->names().constFirst()));
    }
    if (faultGiven) {
        // Drops the single good box that a bare --simulate stands for, so that the list typed is
        // the whole set: "ok,meter2-dead" gives two boxes, the good one first.
        result.simulatedBoxes.clear();
        for (const QString& name : faultName.split(u',')) {
            if (name == u"ok"_s) {
                result.simulatedBoxes.push_back(sim::SimulatedFault::None);
                continue;
            }
            const std::optional<sim::SimulatedFault> fault =
                sim::SimulatedFaultNamed(name.toStdString());
            if (!fault)
                return Rejected(u"Unknown fault '%1' for --simulate; the faults are: %2."_s.arg(
                    name, FaultNames()));
            result.simulatedBoxes.push_back(*fault);
        }
        // front() has an element to return: split gives at least one part even for an empty text,
        // and each part has either added a box or returned an error.
        result.fault = result.simulatedBoxes.front();
    }

    result.check = parser.isSet(check);
    // These options change only the automatic check, so without --check they are refused, not
    // ignored. --operator is left out of the list because --bench takes it too.
    for (const QCommandLineOption* checkOnly :
         {&meters, &mode, &frames, &json, &all, &wait, &learn}) {
        if (!result.check && parser.isSet(*checkOnly))
            return Rejected(u"--%1 goes with --check."_s.arg(checkOnly->names().constFirst()));
    }
    if (!result.check && !parser.isSet(bench) && parser.isSet(operatorName))
        return Rejected(u"--operator goes with --check or --bench."_s);
    if (parser.isSet(all) && parser.isSet(wait))
        return Rejected(u"--all and --wait do not go together."_s);
    // The outcome is printed as one object for one box, which a run over several boxes does not
    // fit.
    if (parser.isSet(json) && (parser.isSet(all) || parser.isSet(wait)))
        return Rejected(u"--json goes with the check of one box."_s);
    // With neither option, bench keeps its default, Bench::One: the first box found.
    if (parser.isSet(all))
        result.bench = CommandLine::Bench::All;
    else if (parser.isSet(wait))
        result.bench = CommandLine::Bench::Wait;
    if (parser.isSet(meters)) {
        const std::optional<std::vector<int>> chosen = MetersNamed(parser.value(meters));
        if (!chosen)
            return Rejected(
                u"Bad value '%1' for --meters: give 1, 2 or 1,2."_s.arg(parser.value(meters)));
        result.checkOptions.meters = *chosen;
    }
    if (parser.isSet(mode)) {
        const std::optional<tic::Mode> chosen = ModeNamed(parser.value(mode));
        if (!chosen)
            return Rejected(u"Bad value '%1' for --mode: give auto, historique or standard."_s.arg(
                parser.value(mode)));
        result.checkOptions.mode = *chosen;
    }
    if (parser.isSet(frames)) {
        bool number = false;
        const int count = parser.value(frames).toInt(&number);
        // toInt clears number for text that is not a whole number and for one too large for an
        // int, so "2.5" fails on the first test and "0" on the second.
        if (!number || count < 1 || count > MostFrames)
            return Rejected(u"Bad value '%1' for --frames: give a whole number from 1 to %2."_s
                                .arg(parser.value(frames))
                                .arg(MostFrames));
        result.checkOptions.frames = count;
        // Lets the caller tell a count typed by the user, which goes before the profile's, from
        // the default, even when the two are equal.
        result.framesGiven = true;
    }
    result.json = parser.isSet(json);
    result.learn = parser.isSet(learn);
    result.operatorName = parser.value(operatorName).trimmed();
    // The name is trimmed first, so one made of spaces is refused as well. Without the option the
    // empty name is kept, and the record takes the system user.
    if (parser.isSet(operatorName) && result.operatorName.isEmpty())
        return Rejected(u"--operator needs a name."_s);
    // A name goes into every record as one field of one line.
    if (std::any_of(result.operatorName.cbegin(), result.operatorName.cend(),
                    [](QChar c) { return c.category() == QChar::Other_Control; }))
        return Rejected(
            u"--operator: the name holds a control character (a line break, a tab, an escape...)."_s);
    // Concerns the window only, and is separate from result.bench, which says which boxes --check
    // covers.
    result.benchMode = parser.isSet(bench);
    // action is still Run here, for the window and for the automatic check alike; the caller tells
    // them apart by check.
    return result;
}

void ShowHelpAllAndExit(const QStringList& arguments) {
    QCommandLineParser parser;
    // The returned options are not needed: the parser keeps its own copies, and process() handles
    // the help by itself.
    DescribeOptions(parser);
    // Prints the help with Qt's options and ends the process when --help-all
    // is among the arguments.
    parser.process(arguments);
    // process() normally ends the process itself; this line covers arguments without --help-all,
    // where it can return, and keeps the promise of [[noreturn]].
    std::exit(EXIT_SUCCESS);
}

} // namespace app
