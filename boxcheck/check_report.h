#pragma once

#include "frames/frame_log.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace boxcheck {

// The TIC mode in which a meter is read; Auto tries Historique first, then
// Standard when Historique yields no frame that checks.
enum class CheckMode { Auto, Historique, Standard };

struct CheckLimits {
    // Time for the frames asked for, per mode.
    std::chrono::milliseconds historique{15'000};
    std::chrono::milliseconds standard{8'000};
    // Time during which the line must stay silent with no meter routed.
    std::chrono::milliseconds silence{2'000};
};

struct CheckOptions {
    // The meters to test, in order: 1, 2 or both.
    std::vector<int> meters{1, 2};
    CheckMode mode = CheckMode::Auto;
    // Consecutive frames that must check for a meter to pass.
    int frames = 3;
    CheckLimits limits;
};

// What the reading of one meter gave, counted in the mode it was last read in.
struct MeterReport {
    int meter = 0;
    reading::ModeChoice mode = reading::ModeChoice::None;
    // Address of the last frame that checked; empty when none did.
    QString address;
    int frames = 0;
    int failures = 0;
    std::uint64_t bytes = 0;
    bool passed = false;
    // The check was cancelled while this meter was being read.
    bool cancelled = false;
    // Why it failed, in the operator's words; empty when it passed.
    QString reason;
};

enum class Verdict {
    Pass,
    Fail,
    NoBox,     // detection found no box, or not its port
    NotRun,    // the check could not run: port busy, switching refused, line lost
    Cancelled, // stopped before its end by the operator or a signal
};

struct CheckReport {
    QDateTime started;
    QString boxDescription;
    QString serialNumber;
    QString port;
    // The detection texts as the window shows them.
    QString detectionText;
    std::vector<MeterReport> meters;
    // Bytes received with no meter routed; none when that step did not run.
    std::optional<std::uint64_t> silenceBytes;
    Verdict verdict = Verdict::NotRun;
    // The first reason of a FAIL, or the message of no box or not run.
    QString reason;
    bool recordWritten = false;
    QString recordError;
};

// "PASS", "FAIL: " and the reason, "no box: " or "not run: " and the message.
QString VerdictText(const CheckReport& report);

// "PASS", "FAIL", "no box" or "not run".
QString VerdictWord(Verdict verdict);

// Status of the command line check: 0 PASS, 1 FAIL, 2 no box or not run.
int ExitStatus(const CheckReport& report);

// "Historique", "Standard", or empty for none.
QString ModeName(reading::ModeChoice mode);

} // namespace boxcheck
