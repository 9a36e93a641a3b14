#include "reading_start.h"

namespace reading {

void StartReading(SerialLine& line, FrameSplitter& splitter, tic::Mode mode) {
    splitter.SetStartString(tic::FrameStart);
    splitter.SetStopString(tic::FrameStop);
    // Bytes received before a stop cannot join those of a new session: what
    // was sent while the line was closed is missing between them, and the
    // meter may have been changed.
    splitter.DiscardPending();
    if (const qint32 speed = tic::BitsPerSecond(mode); speed > 0)
        line.SetBaudRate(speed);
    line.SetConnected(true);
}

} // namespace reading
