/*
 * Checks several boxes side by side, either those present now or those reported as they are
 * plugged in. Both commands make a CheckBench, connect the shared printing and then their own
 * slots, and only after that let checks start, so that no result is missed. A local event loop
 * then runs until a slot on CheckFinished ends it. A termination signal cancels the checks but
 * does not leave the loop by itself: it ends once the cancelled checks have been counted out.
 */
#include "bench_command.h"

#include "commands/termination_signals.h"
#include "station/check_bench.h"
#include "station/record_context.h"

#include <QEventLoop>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace commands {

namespace {

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

QString Name(const adapter::BoxIdentity& box) {
    // A box without a serial number goes by its description, in result lines and error lines
    // alike.
    return box.serialNumber.empty() ? Text(box.description) : Text(box.serialNumber);
}

// The bench's lines and errors to the streams.
void Report(station::CheckBench& bench, QTextStream& out, QTextStream& err) {
    // The bench is also the context object, so the connections end with it; the streams are
    // captured by reference and must outlive it. Qt::endl flushes, so a line shows as soon as its
    // check ends.
    QObject::connect(&bench, &station::CheckBench::CheckFinished, &bench,
                     [&out](const adapter::BoxIdentity& box, const boxcheck::CheckReport& report) {
                         out << BenchLine(box, boxcheck::VerdictText(report)) << Qt::endl;
                     });
    QObject::connect(&bench, &station::CheckBench::AdapterError, &bench,
                     [&err](const adapter::BoxIdentity& box, const QString& text) {
                         err << Name(box) << u": Error: "_s << text << Qt::endl;
                     });
    QObject::connect(&bench, &station::CheckBench::WriteFailed, &bench,
                     [&err](const adapter::BoxIdentity& box, const QString& text) {
                         err << Name(box) << u": "_s << text << Qt::endl;
                     });
}

} // namespace

QString BenchLine(const adapter::BoxIdentity& box, const QString& verdictText) {
    return u"%1 (%2) : %3"_s.arg(Name(box), Text(box.portName), verdictText);
}

int RunAllChecksCommand(station::Station& station, QTextStream& out, QTextStream& err) {
    std::vector<adapter::BoxIdentity> boxes = adapter::ListBoxes(station.Driver());
    // Boxes without a port go before anything is counted, since the loop below waits for one
    // result per box left in the list.
    boxes.erase(
        std::remove_if(boxes.begin(), boxes.end(),
                       [](const adapter::BoxIdentity& box) { return box.portName.empty(); }),
        boxes.end());
    if (boxes.empty()) {
        out << u"no box: aucune interface avec un port"_s << Qt::endl;
        return 2;
    }
    station::CheckBench bench(station, station::LaunchCommandLine);
    Report(bench, out, err);
    int status = 0;
    std::size_t finished = 0;
    QEventLoop loop;
    QObject::connect(&bench, &station::CheckBench::CheckFinished, &loop,
                     [&](const adapter::BoxIdentity&, const boxcheck::CheckReport& report) {
                         // Statuses 2, 0, 1, 2 arriving in turn leave status at 2, 2, 1, 1.
                         const int boxStatus = boxcheck::ExitStatus(report);
                         // A failing box outweighs a box that could not be checked.
                         if (boxStatus == 1 || (boxStatus == 2 && status == 0))
                             status = boxStatus;
                         if (++finished == boxes.size())
                             loop.quit();
                     });
    TerminationSignals stopSignals;
    int stoppedBy = 0;
    QObject::connect(&stopSignals, &TerminationSignals::Received, &loop,
                     [&bench, &stoppedBy](int signalNumber) {
                         // The first signal decides the exit status; a later one only cancels
                         // again.
                         if (stoppedBy == 0)
                             stoppedBy = signalNumber;
                         bench.CancelAll(StoppedBySignalReason(signalNumber));
                     });
    for (const adapter::BoxIdentity& box : boxes)
        bench.Check(box);
    // Every check may have ended inside Check already; a quit() made before exec() has no effect,
    // so entering the loop then would wait for ever.
    if (finished < boxes.size())
        loop.exec();
    return stoppedBy != 0 ? ExitStatusAfterSignal(stoppedBy) : status;
}

int RunWaitChecksCommand(station::Station& station, adapter::BoxWatcher& watcher, QTextStream& out,
                         QTextStream& err) {
    station::CheckBench bench(station, station::LaunchCommandLine);
    Report(bench, out, err);
    // Must come before watcher.Start(), so that the boxes reported at the start reach the bench
    // too.
    bench.Follow(watcher);
    QEventLoop loop;
    bool stopping = false;
    // An idle bench is normal while waiting for boxes, so being idle ends the loop only after a
    // stop was asked.
    const auto quitWhenIdle = [&] {
        if (stopping && bench.RunningCount() == 0)
            loop.quit();
    };
    QObject::connect(
        &bench, &station::CheckBench::CheckFinished, &loop,
        [&](const adapter::BoxIdentity&, const boxcheck::CheckReport&) { quitWhenIdle(); });
    TerminationSignals stopSignals;
    QObject::connect(&stopSignals, &TerminationSignals::Received, &loop, [&](int signalNumber) {
        // Set before CancelAll, so that a check ending during that call already counts towards
        // leaving the loop.
        stopping = true;
        // No box plugged from now on starts a check.
        watcher.disconnect(&bench);
        bench.CancelAll(StoppedBySignalReason(signalNumber));
        // The cancelled checks report as they finish; idle already otherwise.
        QMetaObject::invokeMethod(&loop, quitWhenIdle, Qt::QueuedConnection);
    });
    // On err, so that out carries result lines only.
    err << u"En attente des boîtiers ; Ctrl+C pour arrêter."_s << Qt::endl;
    watcher.Start();
    loop.exec();
    return 0;
}

} // namespace commands
