#pragma once

#include "adapter/usb_meter_box.h"
#include "boxcheck/box_check.h"
#include "records/bench_record_store.h"
#include "sim/simulated_box.h"

#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

namespace checkrig {

using namespace Qt::StringLiterals;

// Limits for a box whose meters run twenty times faster than real time:
// wide enough for a loaded machine to read a good meter, so that only a
// faulty one ever reaches them.
inline boxcheck::CheckLimits FastLimits() {
    // 3 s in Historique and 2 s in Standard for 3 frames.
    boxcheck::CheckLimits limits;
    limits.historiqueStart = limits.historiqueFrame = std::chrono::milliseconds(600);
    limits.standardStart = limits.standardFrame = std::chrono::milliseconds(400);
    limits.firstByte = std::chrono::milliseconds(1500);
    limits.silence = std::chrono::milliseconds(300);
    return limits;
}

// The lock file that opening a port takes, in the system's lock folder.
inline QString LockFile(QString portName) {
    return u"/var/lock/LCK.."_s + portName.replace(u'/', u'_');
}

// The CBUS mask of the last switching that the chip took, on device or on any
// when none is given; -1 when none.
inline int LastRouteMask(const adapter::SimDriver& driver,
                         std::optional<int> device = std::nullopt) {
    int mask = -1;
    for (const adapter::SimCall& call : driver.Calls()) {
        if (call.call == adapter::FtCall::SetBitMode && call.status == adapter::ft::Ok &&
            (!device || call.device == *device))
            mask = static_cast<int>(call.values.at(0));
    }
    return mask;
}

// Runs the event loop until a call queued now has run, and with it every call
// queued before: what a step queued has come of, or never will.
inline bool QueuedCallsHaveRun() {
    bool ran = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&ran] { return ran; });
}

inline sim::SimulatedBoxOptions FastBox(sim::SimulatedFault fault) {
    sim::SimulatedBoxOptions options;
    options.pacingFactor = 20;
    // A frame broken off by EOT is no fault of the box; left out so that the
    // counts are exact.
    options.eotProbability = 0;
    options.seed = 29;
    options.fault = fault;
    return options;
}

// The check on a driver, with the adapter layer the window would use, log
// and record in a temporary program folder.
struct Rig {
    // recordsApart: the record store in a folder of its own, not beside the
    // logs, so that the logs' folder can fail alone.
    explicit Rig(adapter::FtDriver& driver, boxcheck::CheckOptions options = {},
                 const std::string& serial = {}, bool recordsApart = false)
        : box(
              driver,
              [this](const std::string& text) {
                  adapterErrors.append(QString::fromStdString(text));
              },
              [serial](std::string_view) { return serial; }) {
        recordFolder = recordsApart ? recordsFolder.path() : LogFolder();
        recordStore = std::make_unique<records::BenchRecordStore>(recordFolder.toStdString());
        Again(std::move(options));
    }

    // A new check of the same box, with the same logs and record store, so
    // that it finds the earlier checks of the box in the record.
    void Again(boxcheck::CheckOptions options) {
        boxcheck::BoxCheckServices services;
        services.box = &box;
        services.programFolder = folder.path().toStdString();
        services.recordStore = recordStore.get();
        check = std::make_unique<boxcheck::BoxCheck>(std::move(services), std::move(options));
        steps.clear();
        QObject::connect(check.get(), &boxcheck::BoxCheck::StepDone, check.get(),
                         [this](const QString& line) { steps.append(line); });
        QObject::connect(check.get(), &boxcheck::BoxCheck::WriteFailed, check.get(),
                         [this](const QString& text) { writeErrors.append(text); });
    }

    // Runs the check to its end; false when it did not end in time.
    bool Run() {
        QSignalSpy finished(check.get(), &boxcheck::BoxCheck::Finished);
        check->Start();
        return finished.count() == 1 || finished.wait(60'000);
    }

    const boxcheck::CheckReport& Report() const { return check->Report(); }

    QString LogFolder() const { return folder.path() + u"/enregistrements"_s; }
    QByteArray File(const QString& name) const {
        QFile file(LogFolder() + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder;
    QTemporaryDir recordsFolder;
    // Where the record store keeps its database and bilan.csv.
    QString recordFolder;
    QStringList adapterErrors;
    QStringList writeErrors;
    QStringList steps;
    adapter::UsbMeterBox box;
    std::unique_ptr<records::BenchRecordStore> recordStore;
    std::unique_ptr<boxcheck::BoxCheck> check;
};

} // namespace checkrig
