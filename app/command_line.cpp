#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace app {

QString ProgramVersion() {
    return QStringLiteral(QUALVEN_VERSION);
}

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Bench test of the QUALVEN meter interface boxes: routes a meter's TIC "
        "output to the serial line, shows the stream and logs every frame."_s);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption simulate(u"simulate"_s,
                                      u"use the simulated interface box instead of USB hardware"_s);
    parser.addOption(simulate);
    const QCommandLineOption verify(
        u"verify"_s, u"check every frame of the log files or recordings given, with no window"_s);
    parser.addOption(verify);
    parser.addPositionalArgument(u"FILE"_s, u"with --verify: a file to check"_s, u"[FILE...]"_s);

    CommandLine result;
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::Reject;
        result.text = parser.errorText() + u"\nTry '--help' for more information.\n"_s;
        return result;
    }
    if (parser.isSet(verify) && !parser.isSet(help) && !parser.isSet(version)) {
        result.files = parser.positionalArguments();
        if (result.files.isEmpty()) {
            result.action = CommandLine::Action::Reject;
            result.text =
                u"--verify needs at least one file.\nTry '--help' for more information.\n"_s;
        } else {
            result.action = CommandLine::Action::Verify;
        }
        return result;
    }
    if (!parser.isSet(verify) && !parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::Action::Reject;
        result.text = u"Unexpected argument '%1'.\nTry '--help' for more information.\n"_s.arg(
            parser.positionalArguments().constFirst());
        return result;
    }
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::ShowHelp;
        result.text = parser.helpText();
    } else if (parser.isSet(version)) {
        result.action = CommandLine::Action::ShowVersion;
        result.text = QCoreApplication::applicationName() + u' ' + ProgramVersion() + u'\n';
    }
    result.simulate = parser.isSet(simulate);
    return result;
}

} // namespace app
