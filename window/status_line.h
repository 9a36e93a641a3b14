#pragma once

#include "boxcheck/box_check.h"
#include "checking/reading_statistics.h"
#include "frames/frame_log.h"
#include "frames/frame_splitter.h"

#include <QLabel>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

class QStatusBar;

namespace window {

// Bytes arriving with no group checking for this long make the status line
// say that the speed or the mode is wrong. A three-phase Historique frame
// takes two seconds at 1200 bit/s, and reading may start inside one.
inline constexpr std::chrono::seconds NoValidFrameDelay{5};

// A line on which no byte has arrived for this long is said to be silent: a
// meter sends without pause, so this is no gap between two frames.
inline constexpr std::chrono::seconds NoByteDelay{5};

struct StatusText {
    QString text;
    // Shown in red: a frame failed, or nothing checks.
    bool alarm = false;
};

// While idle: where the next frames will be logged.
StatusText IdleStatusText(const std::filesystem::path& logFile);
// While reading: the meter, the mode and address its frames show, the counts
// and the age of the last frame, or for how long no byte has arrived; or why
// nothing checks.
StatusText ReadingStatusText(const checking::ReadingStatistics& statistics, tic::Meter meter,
                             tic::Mode mode, checking::ReadingStatistics::TimePoint now);

// A running check's step with the time left of its limit, counted down in
// whole seconds rounded up, and the bytes and frames it has seen.
QString CheckProgressText(const boxcheck::CheckProgress& progress);

// The main window's status line: fed with every delivery, frame and drop of
// the reading path, it keeps the session's statistics and shows their verdict,
// refreshed each second so that the age of the last frame moves on.
class StatusLine : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<checking::ReadingStatistics::TimePoint()>;
    // What the window shows at the moment of asking.
    struct Window {
        std::function<bool()> reading;
        std::function<tic::Meter()> meter;
        std::function<tic::Mode()> mode;
        std::function<std::filesystem::path()> logFolder;
    };

    // Puts its label into bar.
    StatusLine(QStatusBar& bar, Window window);

    void SetClock(Clock clock);
    const checking::ReadingStatistics& Statistics() const { return statistics_; }

    // A reading starts: the statistics start again, and a passing text such
    // as the verdict of a check gives way to them.
    void ReadingStarted();
    // A reading stopped: the idle status, without a passing text.
    void ReadingStopped();
    void CountChunk(std::string_view chunk);
    void CountFrame(const checking::FrameCheck& check);
    void CountDiscard(frames::FrameSplitter::Discard reason, std::size_t bytes);
    // Shows a passing text over the status until the next one; an empty text
    // gives the status back.
    void ShowStep(const QString& step);
    void Refresh();

private:
    QStatusBar& bar_;
    QLabel* label_; // owned by the bar
    Window window_;
    Clock clock_;
    QTimer refresh_;
    checking::ReadingStatistics statistics_;
    bool alarm_ = false;
};

} // namespace window
