/*
 * Runs the check of one box and turns its outcome into text or JSON and an exit status. The
 * station makes the box and the check, whose signals are connected before it starts; a local event
 * loop then runs until it finishes. The report is read after that for learning, printing and the
 * status. A signal cancels the check rather than leaving at once, so the verdict is still printed.
 */
#include "check_command.h"

#include "boxcheck/box_check.h"
#include "boxcheck/check_json.h"
#include "commands/termination_signals.h"
#include "station/record_context.h"

#include <QEventLoop>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace commands {

int RunCheckCommand(station::Station& station, CheckCommandOptions options, QTextStream& out,
                    QTextStream& err, const std::string& driverWarning) {
    // First, so that a stop asked from now on releases what the check takes.
    TerminationSignals termination;

    // The reason why the driver sees no box, as the window shows it.
    if (!driverWarning.empty())
        err << QString::fromUtf8(driverWarning) << Qt::endl;

    // Declared before the check made from it, so that it is destroyed after the check.
    const std::unique_ptr<adapter::DriverMeterBox> box =
        station.OpenBox([&err](const std::string& text) {
            err << "Error: " << QString::fromUtf8(text) << Qt::endl;
        });
    const std::unique_ptr<boxcheck::BoxCheck> owned =
        station.MakeCheck(*box, station::LaunchCommandLine, options.learn);
    boxcheck::BoxCheck& check = *owned;

    QEventLoop loop;
    if (!options.json) {
        QObject::connect(&check, &boxcheck::BoxCheck::StepDone, &loop,
                         [&out](const QString& line) { out << line << Qt::endl; });
    }
    QObject::connect(&check, &boxcheck::BoxCheck::WriteFailed, &loop,
                     [&err](const QString& text) { err << text << Qt::endl; });
    // Queued, so that the loop is told to quit only after the emitting call has gone back to the
    // event loop.
    QObject::connect(&check, &boxcheck::BoxCheck::Finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    int stoppedBy = 0;
    QObject::connect(&termination, &TerminationSignals::Received, &loop,
                     [&check, &stoppedBy](int signalNumber) {
                         // A signal that comes once the check has ended changes neither its
                         // verdict nor the exit status.
                         if (stoppedBy != 0 || !check.Running())
                             return;
                         stoppedBy = signalNumber;
                         check.Cancel(StoppedBySignalReason(signalNumber));
                     });
    check.Start();
    // The check may already have ended inside Start, with nothing left to wait for.
    if (check.Running())
        loop.exec();

    const boxcheck::CheckReport& report = check.Report();
    int status = boxcheck::ExitStatus(report);
    QString learned;
    // A check cut short by a signal is not learned from.
    if (options.learn && stoppedBy == 0) {
        const station::LearnOutcome outcome = station.Learn(report);
        // Settings that could not be kept give 2 whatever the verdict; a refusal to learn turns 0
        // into 1 but leaves 1 or 2 as it is.
        learned = outcome.text;
        if (outcome.settingsFailed)
            status = 2;
        else if (!outcome.learned && status == 0)
            status = 1;
    }
    if (options.json) {
        QJsonObject object = boxcheck::CheckReportJson(report);
        if (options.learn)
            object.insert(u"learned"_s, learned);
        out << QJsonDocument(object).toJson(QJsonDocument::Compact) << Qt::endl;
    } else {
        if (!learned.isEmpty())
            out << learned << Qt::endl;
        out << boxcheck::VerdictText(report) << Qt::endl;
    }
    return stoppedBy != 0 ? ExitStatusAfterSignal(stoppedBy) : status;
}

} // namespace commands
