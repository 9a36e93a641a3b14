#include "check_command.h"

#include "adapter/D2XXUnit.h"
#include "adapter/box_listing.h"
#include "adapter/iotst.h"
#include "adapter/usb_serial_number.h"
#include "app/termination_signals.h"
#include "boxcheck/box_check.h"
#include "boxcheck/check_json.h"

#include <QEventLoop>
#include <QJsonDocument>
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
#ifdef SIGHUP
    case SIGHUP:
        return u"SIGHUP"_s;
#endif
    default:
        return u"signal %1"_s.arg(signalNumber);
    }
}

} // namespace

int RunCheckCommand(adapter::FtDriver& driver, const CommandLine& commandLine,
                    const std::filesystem::path& logFolderParent, QTextStream& out,
                    QTextStream& err) {
    adapter::D2XXUnit unit(driver, [&err](const std::string& text) {
        err << "Error: " << QString::fromUtf8(text) << Qt::endl;
    });
    adapter::iotst box(unit);

    boxcheck::BoxCheckServices services;
    services.unit = &unit;
    services.box = &box;
    services.programFolder = logFolderParent;
    services.serialNumber = [&driver](std::string_view portName) {
        // The system's tables know the boxes on USB; the driver knows the
        // others (the simulated ones, those of the chip maker's library).
        std::string serial = adapter::UsbSerialNumber(portName);
        return serial.empty() ? adapter::SerialNumberOfPort(driver, portName) : serial;
    };
    boxcheck::BoxCheck check(std::move(services), commandLine.checkOptions);

    QEventLoop loop;
    if (!commandLine.json) {
        QObject::connect(&check, &boxcheck::BoxCheck::StepDone, &loop,
                         [&out](const QString& line) { out << line << Qt::endl; });
    }
    QObject::connect(&check, &boxcheck::BoxCheck::WriteFailed, &loop,
                     [&err](const QString& text) { err << text << Qt::endl; });
    QObject::connect(&check, &boxcheck::BoxCheck::Finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    // A stop asked by the operator or the system ends the check as a cancel
    // does: no meter routed, the line closed, the record written.
    TerminationSignals stopRequests;
    int stoppedBy = 0;
    QObject::connect(&stopRequests, &TerminationSignals::Received, &loop,
                     [&stoppedBy, &check](int signalNumber) {
                         if (stoppedBy != 0)
                             return;
                         stoppedBy = signalNumber;
                         check.Cancel(u"arrêt demandé (%1)"_s.arg(SignalName(signalNumber)));
                     });
    check.Start();
    if (check.Running())
        loop.exec();

    const boxcheck::CheckReport& report = check.Report();
    if (commandLine.json)
        out << QJsonDocument(boxcheck::CheckReportJson(report)).toJson(QJsonDocument::Compact)
            << Qt::endl;
    else
        out << boxcheck::VerdictText(report) << Qt::endl;
    return stoppedBy != 0 ? ExitStatusAfterSignal(stoppedBy) : boxcheck::ExitStatus(report);
}

} // namespace app
