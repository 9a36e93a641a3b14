/*
 * Runs one automatic check on a box reached through the given driver, from the first signal
 * handler to the process's exit status. The box and the record store are built first and handed to
 * the check as pointers, so they must outlive it; Qt connections then carry steps, write errors,
 * the end and termination signals into a local event loop. The report is read once that loop is
 * over. With learning asked, a check that no signal stopped goes through Learn, which saves the
 * meters, reads them back and may worsen the status before the output is printed.
 */
#include "check_command.h"

#include "adapter/box_listing.h"
#include "adapter/usb_meter_box.h"
#include "adapter/usb_serial_number.h"
#include "app/check_context.h"
#include "app/record_store_choice.h"
#include "app/termination_signals.h"
#include "boxcheck/box_check.h"
#include "boxcheck/check_json.h"
#include "boxcheck/learned_meters.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QSettings>
#include <csignal>
#include <filesystem>

using namespace Qt::StringLiterals;

namespace app {

namespace {

QString SignalName(int signalNumber) {
    switch (signalNumber) {
    case SIGINT:
        return u"SIGINT"_s;
    case SIGTERM:
        return u"SIGTERM"_s;
#if defined(SIGHUP)
    case SIGHUP:
        return u"SIGHUP"_s;
#endif
    default:
        return u"signal %1"_s.arg(signalNumber);
    }
}

// Keeps the bench's meters from a box known to be good; the operator's text
// of what was done.
QString Learn(const boxcheck::CheckReport& report, int& status) {
    QString whyNot;
    const std::optional<boxcheck::LearnedMeters> meters = boxcheck::LearnFrom(report, whyNot);
    if (!meters) {
        // Success is turned into 1, since nothing was learned; a 1 or 2 that the check already
        // gave is kept.
        if (status == 0)
            status = 1;
        return u"Compteurs du banc non appris : "_s + whyNot;
    }
    QString fileName;
    {
        // The inner block ends this object's life before the settings are read back: QSettings
        // writes its pending changes at the latest when destroyed. The file name is taken out
        // first for the error text.
        QSettings settings;
        boxcheck::SaveLearnedMeters(settings, *meters);
        fileName = settings.fileName();
    }
    // What a later check will read, not what this one meant to write.
    QSettings written;
    // Both sides are optional and meters holds a value here, so finding nothing and finding other
    // values both count as a failed save. The 2 replaces whatever status the check gave.
    if (boxcheck::LoadLearnedMeters(written) != meters) {
        status = 2;
        return u"Compteurs du banc non appris : les réglages ne peuvent pas être écrits dans "_s +
               fileName;
    }
    return u"Compteurs du banc appris : "_s + boxcheck::LearnedMetersText(*meters);
}

} // namespace

int RunCheckCommand(adapter::FtDriver& driver, const CommandLine& commandLine,
                    const std::filesystem::path& logFolderParent, QTextStream& out,
                    QTextStream& err, const std::string& driverWarning) {
    // First, so that a stop asked from now on releases what the check takes.
    TerminationSignals termination;

    // The reason why the driver sees no box, as the window shows it.
    if (!driverWarning.empty())
        err << QString::fromUtf8(driverWarning) << Qt::endl;

    adapter::UsbMeterBox box(
        driver,
        [&err](const std::string& text) {
            err << "Error: " << QString::fromUtf8(text) << Qt::endl;
        },
        [&driver](std::string_view portName) {
            // The system's tables know the boxes on USB; the driver knows the
            // others (the simulated ones, those of the chip maker's library).
            std::string serial = adapter::UsbSerialNumber(portName);
            return serial.empty() ? adapter::SerialNumberOfPort(driver, portName) : serial;
        });

    // A copy, so that the learned meters set below stay out of commandLine.checkOptions, from
    // which the record's context is made.
    boxcheck::CheckOptions options = commandLine.checkOptions;
    if (commandLine.learn) {
        // Learning takes the box's meters as they are.
        options.learned.reset();
    } else {
        QSettings settings;
        options.learned = boxcheck::LoadLearnedMeters(settings);
    }

    boxcheck::BoxCheckServices services;
    services.box = &box;
    services.programFolder = logFolderParent;
    records::OpenedStore store = OpenChosenRecordStore(commandLine, logFolderParent);
    if (!store.error.empty())
        err << QString::fromUtf8(store.error) << Qt::endl;
    // Only a borrowed pointer: store keeps ownership and is declared before check, so it is
    // destroyed after it. A store error is printed above but does not stop the check.
    services.recordStore = store.store.get();
    services.recordContext =
        CheckRecordContext(LaunchCommandLine, commandLine.operatorName, commandLine.checkOptions);
    boxcheck::BoxCheck check(std::move(services), options);

    QEventLoop loop;
    // With --json the step lines stay unconnected, which leaves standard output to the single
    // object printed at the end.
    if (!commandLine.json) {
        QObject::connect(&check, &boxcheck::BoxCheck::StepDone, &loop,
                         [&out](const QString& line) { out << line << Qt::endl; });
    }
    QObject::connect(&check, &boxcheck::BoxCheck::WriteFailed, &loop,
                     [&err](const QString& text) { err << text << Qt::endl; });
    // Queued, because quit() does nothing before exec() has started, and so that the code emitting
    // Finished returns before the loop ends.
    QObject::connect(&check, &boxcheck::BoxCheck::Finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    int stoppedBy = 0;
    QObject::connect(&termination, &TerminationSignals::Received, &loop,
                     [&check, &stoppedBy](int signalNumber) {
                         // The first signal counts: a second one changes nothing, and one that
                         // comes after the check has ended leaves its verdict and status as they
                         // are.
                         if (stoppedBy != 0 || !check.Running())
                             return;
                         stoppedBy = signalNumber;
                         check.Cancel(u"arrêté par "_s + SignalName(signalNumber));
                     });
    check.Start();
    if (check.Running())
        loop.exec();

    const boxcheck::CheckReport& report = check.Report();
    int status = boxcheck::ExitStatus(report);
    QString learned;
    // A check cut short teaches nothing. learned then stays empty: the text output skips its line,
    // while the JSON object still gets the key, with an empty string.
    if (commandLine.learn && stoppedBy == 0)
        learned = Learn(report, status);
    if (commandLine.json) {
        QJsonObject object = boxcheck::CheckReportJson(report);
        if (commandLine.learn)
            object.insert(u"learned"_s, learned);
        out << QJsonDocument(object).toJson(QJsonDocument::Compact) << Qt::endl;
    } else {
        if (!learned.isEmpty())
            out << learned << Qt::endl;
        out << boxcheck::VerdictText(report) << Qt::endl;
    }
    // A signal outranks the verdict: after SIGINT, number 2, the status is 130 whatever the report
    // says.
    return stoppedBy != 0 ? ExitStatusAfterSignal(stoppedBy) : status;
}

} // namespace app
