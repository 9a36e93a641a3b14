// Prints a sample label on a queue, by hand: with the test print server
// (cups_server.sh) its PDF lands in cups-pdf's output folder.
// Usage: CUPS_SERVER=SOCKET print_label_sample [QUEUE]   (QUEUE: etiquettes)

#include "labels/print_label.h"

#include <QGuiApplication>
#include <iostream>

int main(int argc, char* argv[]) {
    const QGuiApplication application(argc, argv);
    const std::string queue = argc > 1 ? argv[1] : "etiquettes";
    const labels::LabelContent sample{"00A907XK",      "2026-12-18",
                                      "14:03:27",      "CONFORME",
                                      "Éloïse Martin", "3f6c2a9e-8b41-4d0f-9c7e-51a2d4e8b03c"};
    const std::string error = labels::PrintLabel(sample, queue);
    if (!error.empty()) {
        std::cerr << error << '\n';
        return 1;
    }
    std::cout << "Étiquette envoyée à « " << queue << " »\n";
    return 0;
}
