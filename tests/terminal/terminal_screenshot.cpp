// Renders the main window with a real meter capture on its terminal view, as
// an operator sees it while reading, to the PNG file given.
#include "adapter/sim_driver.h"
#include "app/Unit_a_propos.h"
#include "app/application_fonts.h"
#include "app/error_box.h"
#include "app/unit_principal.h"
#include "reading/terminal_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    QApplication::setApplicationName(QString::fromUtf8(app::ApplicationTitle));
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: qualven-terminal-screenshot CAPTURE_FILE OUTPUT_PNG\n");
        return 2;
    }
    QFile capture(arguments.at(1));
    if (!capture.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(capture.fileName()),
                     qPrintable(capture.errorString()));
        return 1;
    }
    const QByteArray stream = capture.readAll();
    app::LoadApplicationFonts();

    // A detected two-meter box, so that the window shows its reading state.
    adapter::SimDriver driver({adapter::SimDevice{"Interface USB -> Compteur", "COM3", {}}});
    TForm_a_propos about;
    TForm1Services services;
    services.driver = &driver;
    services.adapterErrors = [](const std::string&) {
    };
    services.applicationErrors = [](const QString&) {
    };
    services.programFolder = QDir::tempPath();
    TForm1 form(std::move(services), about);
    form.show();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form)) {
        std::fprintf(stderr, "the main window did not become active\n");
        return 1;
    }

    auto* terminal = form.findChild<reading::TerminalView*>(u"ComTerminal1"_s);
    if (terminal == nullptr) {
        std::fprintf(stderr, "the main window has no ComTerminal1\n");
        return 1;
    }
    // In chunks no larger than the view takes, as the serial line hands them out.
    for (qsizetype at = 0; at < stream.size(); at += 1024) {
        const QByteArray chunk = stream.mid(at, 1024);
        terminal->ReceiveChunk(std::string_view(chunk.constData(), chunk.size()));
    }
    QCoreApplication::processEvents();

    const QString& path = arguments.at(2);
    if (!form.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("%s\n", qPrintable(path));
    return 0;
}
