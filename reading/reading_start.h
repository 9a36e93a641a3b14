#pragma once

#include "frames/frame_log.h"
#include "frames/frame_splitter.h"
#include "serial/serial_line.h"

#include <string_view>

namespace reading {

// A TIC frame runs from STX through CR ETX.
inline constexpr std::string_view FrameStart = "\x02";
inline constexpr std::string_view FrameStop = "\r\x03";

// Line speed of a TIC mode: 1200 bit/s for Historique, 9600 for Standard,
// 0 for none.
qint32 ModeBitsPerSecond(ModeChoice mode);

// Starts reading in a mode: sets the splitter's frame delimiters, empties its
// pending bytes, sets the mode's speed (a mode of None keeps the speed of the
// previous start), then opens the line. Throws SerialLineError when the line cannot be opened; the
// delimiters and the speed stay set.
void StartReading(SerialLine& line, FrameSplitter& splitter, ModeChoice mode);

} // namespace reading
