#pragma once

#include "labels/label_content.h"

#include <string>

// The label as a one-page PDF of the label's own size, drawn with Qt Gui (no
// widgets). Needs a QGuiApplication (or QApplication); works in any thread and
// under the offscreen platform.
namespace labels {

inline constexpr double LabelWidthMm = 50.0;
inline constexpr double LabelHeightMm = 30.0;

struct LabelPdf {
    std::string pdf;   // the PDF file's bytes
    std::string error; // the operator's text when the label cannot be drawn; empty on success
};

// Serial number large, date, time, verdict and operator on the left; on the
// right the QR code of the check id with its quiet zone, and the check id in
// small text under it. A text too wide for its place is drawn smaller, then
// shortened in its middle; the QR code always holds the whole check id.
// Never throws.
LabelPdf MakeLabelPdf(const LabelContent& content);

} // namespace labels
