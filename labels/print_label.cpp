/*
 * Draws the label first and goes to the printer only when that succeeded; a drawing failure gets
 * NotPrintedPrefix here, while SendToPrinter's text already carries it.
 */
#include "labels/print_label.h"

#include "labels/label_document.h"
#include "labels/label_printer.h"

namespace labels {

std::string PrintLabel(const LabelContent& content, const std::string& queue) {
    const LabelPdf label = MakeLabelPdf(content);
    if (!label.error.empty()) {
        return NotPrintedPrefix + label.error;
    }
    return SendToPrinter(queue, label.pdf, "Étiquette " + content.serialNumber);
}

} // namespace labels
