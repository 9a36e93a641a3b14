#pragma once

#include "labels/label_content.h"

#include <string>

// A label made and printed in one call, for the bench's worker thread.
namespace labels {

// Draws the label (label_document) and sends it to the queue (label_printer).
// Returns empty once the print server holds the job, else the operator's
// text, which starts with "Étiquette non imprimée : ". Never throws.
std::string PrintLabel(const LabelContent& content, const std::string& queue);

} // namespace labels
