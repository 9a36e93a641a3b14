#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace app {

QString ProgramVersion() {
    return QStringLiteral(QUALVEN_VERSION);
}

namespace {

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
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption simulate{u"simulate"_s,
                                u"use the simulated interface box instead of USB hardware"_s};
    QCommandLineOption driver{u"driver"_s, u"chip driver that reaches the box: "_s + DriverNames(),
                              u"name"_s};
};

Options DescribeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        u"Bench test of the QUALVEN meter interface boxes: routes a meter's TIC "
        "output to the serial line, shows the stream and logs every frame."_s);
    Options options{parser.addHelpOption(), parser.addVersionOption()};
    parser.addOption(options.simulate);
    parser.addOption(options.driver);
    return options;
}

// Added by QCommandLineParser::addHelpOption beside -h, --help and -?.
const QString HelpAllOption = u"help-all"_s;

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    const auto [help, version, simulate, driver] = DescribeOptions(parser);

    CommandLine result;
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::Reject;
        result.text = parser.errorText() + u"\nTry '--help' for more information.\n"_s;
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::Action::Reject;
        result.text = u"Unexpected argument '%1'.\nTry '--help' for more information.\n"_s.arg(
            parser.positionalArguments().constFirst());
        return result;
    }
    if (parser.isSet(driver)) {
        const QString name = parser.value(driver);
        if (name == u"vendor"_s) {
            result.chipDriver = ChipDriver::Vendor;
#if !defined(_WIN32)
        } else if (name == u"libftdi"_s) {
            result.chipDriver = ChipDriver::Libftdi;
#endif
        } else {
            result.action = CommandLine::Action::Reject;
            result.text =
                u"Unknown chip driver '%1': %2.\nTry '--help' for more information.\n"_s.arg(
                    name, DriverNames());
            return result;
        }
    }
    result.simulate = parser.isSet(simulate);
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::ShowHelp;
        result.text = parser.helpText() + u"\nIn use: "_s + DriverInUse(result) + u'\n';
    } else if (parser.isSet(HelpAllOption)) {
        result.action = CommandLine::Action::ShowHelpAll;
    } else if (parser.isSet(version)) {
        result.action = CommandLine::Action::ShowVersion;
        result.text = QCoreApplication::applicationName() + u' ' + ProgramVersion() + u'\n';
    }
    return result;
}

void ShowHelpAllAndExit(const QStringList& arguments) {
    QCommandLineParser parser;
    DescribeOptions(parser);
    // Prints the help with Qt's options and ends the process when --help-all
    // is among the arguments.
    parser.process(arguments);
    std::exit(EXIT_SUCCESS);
}

} // namespace app
