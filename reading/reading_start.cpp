#include "reading_start.h"

namespace reading {

qint32 ModeBitsPerSecond(ModeChoice mode) {
    switch (mode) {
    case ModeChoice::Historique:
        return 1200;
    case ModeChoice::Standard:
        return 9600;
    case ModeChoice::None:
        break;
    }
    return 0;
}

void StartReading(SerialLine& line, FrameSplitter& splitter, ModeChoice mode) {
    splitter.SetStartString(FrameStart);
    splitter.SetStopString(FrameStop);
    // Bytes received before a stop cannot join those of a new session: what
    // was sent while the line was closed is missing between them, and the
    // meter may have been changed.
    splitter.DiscardPending();
    if (const qint32 speed = ModeBitsPerSecond(mode); speed > 0)
        line.SetBaudRate(speed);
    line.SetConnected(true);
}

} // namespace reading
