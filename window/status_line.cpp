/*
 * Builds the status line's texts and decides when they turn red. The text functions depend only on
 * their arguments, the current time among them, so the clock is read by StatusLine alone.
 * StatusLine feeds the reading path's counts into its statistics, and Refresh picks the idle or
 * the reading text by asking the window. A frame, or the start or stop of a reading, refreshes at
 * once; chunks and drops wait for the next refresh, at the latest the timer's.
 */
#include "status_line.h"

#include "frames/path_text.h"

#include <QDir>
#include <QPalette>
#include <QStatusBar>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace window {

namespace {

// The line's label, whose size does not follow its text. The text changes
// with every frame and every second; a size that followed it would have the
// whole bar laid out again each time, the text shaped once more for its size
// on top of its paint. The bar gives the label the width there is; its height
// is one line of its font.
class StatusLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override { return minimumSizeHint(); }
    QSize minimumSizeHint() const override {
        const QMargins margins = contentsMargins();
        // The width of 0 leaves the bar free to shrink the label; its stretch factor gives it the
        // room there is.
        return {0, fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin()};
    }
};

QString MeterName(tic::Meter meter) {
    switch (meter) {
    case tic::Meter::Meter1:
        return u"Compteur 1"_s;
    case tic::Meter::Meter2:
        return u"Compteur 2"_s;
    case tic::Meter::None:
        break;
    }
    return u"aucun compteur"_s;
}

QString ModeName(tic::Mode mode) {
    // Whatever is not Standard comes out as Historique, so callers must rule out None first.
    return mode == tic::Mode::Standard ? u"Standard"_s : u"Historique"_s;
}

// French counts: the singular up to one.
QString Frames(std::uint64_t count) {
    return u"%1 %2"_s.arg(count).arg(count <= 1 ? u"trame"_s : u"trames"_s);
}

QString Bytes(std::uint64_t count) {
    return u"%1 %2"_s.arg(count).arg(count <= 1 ? u"octet"_s : u"octets"_s);
}

} // namespace

QString CheckProgressText(const boxcheck::CheckProgress& progress) {
    // Rounded up, so 1200 ms left reads "2 s restantes" and 0 shows only once the time has run
    // out.
    const auto left = std::chrono::ceil<std::chrono::seconds>(progress.timeLeft).count();
    return u"%1 · %2 s %3 · %4, %5"_s.arg(progress.step)
        .arg(left)
        .arg(left <= 1 ? u"restante"_s : u"restantes"_s)
        .arg(Bytes(progress.bytes))
        .arg(Frames(static_cast<std::uint64_t>(std::max(progress.frames, 0))));
}

StatusText IdleStatusText(const std::filesystem::path& logFile) {
    const QString path = QString::fromUtf8(frames::PathText(logFile));
    return {u"Prochaines trames : %1"_s.arg(QDir::toNativeSeparators(path)), false};
}

StatusText ReadingStatusText(const checking::ReadingStatistics& statistics, tic::Meter meter,
                             tic::Mode mode, checking::ReadingStatistics::TimePoint now) {
    const tic::Mode chosen = mode;
    const tic::Mode seen = statistics.LastFrameMode();
    // A mismatch needs both modes known: None on either side means there is nothing to compare.
    const bool otherMode = seen != tic::Mode::None && chosen != tic::Mode::None && seen != chosen;

    // Tested before the counts are put together: this warning replaces the whole line.
    if (statistics.NoGroupCheckedFor(NoValidFrameDelay, now)) {
        QString text = u"Aucune trame valide : vitesse ou mode incorrect ?"_s;
        if (otherMode) {
            text += u" Les trames reçues sont écrites en mode %1."_s.arg(ModeName(seen));
        }
        return {text, true};
    }

    QStringList parts{MeterName(meter)};
    if (seen != tic::Mode::None || chosen != tic::Mode::None) {
        // The mode the frames show wins over the chosen one, which stands in only until a frame
        // has shown its mode. The condition above keeps None out of ModeName.
        QString modePart = ModeName(seen != tic::Mode::None ? seen : chosen);
        if (otherMode) {
            modePart += u" (choisi : %1)"_s.arg(ModeName(chosen));
        }
        parts.append(modePart);
    }
    if (!statistics.Address().empty()) {
        QString addressPart =
            (statistics.AddressMode() == tic::Mode::Standard ? u"ADSC "_s : u"ADCO "_s) +
            QString::fromStdString(statistics.Address());
        if (statistics.AddressChanged()) {
            addressPart += u" (a changé)"_s;
        }
        parts.append(addressPart);
    }
    parts.append(
        u"%1, %2 en erreur"_s.arg(Frames(statistics.Frames())).arg(statistics.FramesFailed()));
    // Rounded down, so 4.9 s of silence counts as 4 and stays below the limit of 5.
    const auto silence = std::chrono::floor<std::chrono::seconds>(statistics.SilenceAt(now));
    if (silence >= NoByteDelay) {
        parts.append(u"aucun octet reçu depuis %1 s"_s.arg(silence.count()));
        // Silence raises the alarm even when no frame has failed, and takes the place of the last
        // frame's age.
        return {parts.join(u" · "_s), true};
    }
    if (const auto last = statistics.LastFrameTime()) {
        const auto age = std::chrono::floor<std::chrono::seconds>(now - *last);
        // An age below zero, from a now earlier than the frame's time, shows as 0.
        parts.append(u"dernière il y a %1 s"_s.arg(std::max<qint64>(age.count(), 0)));
    }
    return {parts.join(u" · "_s), statistics.FramesFailed() > 0};
}

StatusLine::StatusLine(QStatusBar& bar, Window window)
    : bar_(bar)
    , label_(new StatusLabel(&bar))
    , window_(std::move(window))
    , clock_([] { return std::chrono::steady_clock::now(); }) {
    label_->setObjectName(u"Label_etat"_s);
    bar_.addWidget(label_, 1);
    refresh_.setInterval(1000);
    connect(&refresh_, &QTimer::timeout, this, &StatusLine::Refresh);
    refresh_.start();
    // The delays count from here, so the statistics have a start time before the first reading.
    statistics_.Reset(clock_());
}

void StatusLine::SetClock(Clock clock) {
    // Times already in the statistics came from the former clock; a reading started after this
    // call begins again on the new one.
    clock_ = std::move(clock);
}

void StatusLine::ReadingStarted() {
    // The window's reading() must already answer true when this is called, or the Refresh below
    // shows the idle text.
    statistics_.Reset(clock_());
    bar_.clearMessage();
    Refresh();
}

void StatusLine::ReadingStopped() {
    bar_.clearMessage();
    Refresh();
}

void StatusLine::CountChunk(std::string_view chunk) {
    statistics_.CountBytes(chunk.size(), clock_());
}

void StatusLine::CountFrame(const checking::FrameCheck& check) {
    statistics_.CountCheckedFrame(check, clock_());
    Refresh();
}

void StatusLine::CountDiscard(frames::FrameSplitter::Discard reason, std::size_t bytes) {
    if (reason == frames::FrameSplitter::Discard::OutsideFrame) {
        statistics_.CountBytesOutsideFrames(bytes);
    } else {
        statistics_.CountBytesDiscarded(bytes);
    }
}

void StatusLine::ShowStep(const QString& step) {
    if (step.isEmpty()) {
        bar_.clearMessage();
    } else {
        // A message hides the label, which is not a permanent widget of the bar; Refresh goes on
        // updating it underneath.
        bar_.showMessage(step);
    }
}

void StatusLine::Refresh() {
    const StatusText status =
        window_.reading()
            ? ReadingStatusText(statistics_, window_.meter(), window_.mode(), clock_())
            : IdleStatusText(window_.logFolder() /
                             frames::FrameLogFileName(window_.meter(), window_.mode()));
    // Most refreshes while idle give the same text, and skipping those saves a repaint.
    if (label_->text() != status.text) {
        label_->setText(status.text);
    }
    if (status.alarm != alarm_) {
        alarm_ = status.alarm;
        QPalette palette = label_->palette();
        // The normal colour is taken from the bar, because the label's own palette may still hold
        // the red.
        palette.setColor(QPalette::WindowText,
                         alarm_ ? QColor(Qt::red) : bar_.palette().color(QPalette::WindowText));
        label_->setPalette(palette);
    }
}

} // namespace window
