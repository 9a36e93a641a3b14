#pragma once

#include "frames/frame_splitter.h"
#include "serial/serial_line.h"
#include "tic/tic.h"

namespace reading {

// Starts reading in a mode: sets the splitter's frame delimiters, empties its
// pending bytes, sets the mode's speed (a mode of None keeps the speed of the
// previous start), then opens the line. Throws SerialLineError when the line cannot be opened; the
// delimiters and the speed stay set.
void StartReading(SerialLine& line, FrameSplitter& splitter, tic::Mode mode);

} // namespace reading
