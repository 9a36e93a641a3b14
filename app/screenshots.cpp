// Renders the program's windows for the documentation, into the folder given:
// main-window.png and about-window.png as the program shows them at start
// (no box attached) and, when a meter capture is given, terminal.png: the main
// window with a detected box and that capture on its terminal view.
#include "adapter/sim_driver.h"
#include "app/Unit_a_propos.h"
#include "app/application_fonts.h"
#include "app/error_box.h"
#include "app/unit_principal.h"
#include "reading/terminal_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTest>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

bool Save(QWidget& window, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The main window on the driver given, shown and active; null on failure.
std::unique_ptr<TForm1> ShowMainWindow(adapter::FtDriver& driver, TForm_a_propos& about) {
    TForm1Services services;
    services.driver = &driver;
    services.adapterErrors = [](const std::string&) {
    };
    services.applicationErrors = [](const QString&) {
    };
    services.logFolderParent = QDir::tempPath().toStdString();
    auto form = std::make_unique<TForm1>(std::move(services), about);
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get())) {
        std::fprintf(stderr, "the main window did not become active\n");
        return nullptr;
    }
    return form;
}

bool SaveStartWindows(const QDir& folder) {
    adapter::SimDriver noDevice;
    TForm_a_propos about;
    const std::unique_ptr<TForm1> form = ShowMainWindow(noDevice, about);
    if (!form) {
        return false;
    }
    about.show();
    if (!QTest::qWaitForWindowExposed(&about)) {
        std::fprintf(stderr, "the about window was not shown\n");
        return false;
    }
    return Save(*form, folder, u"main-window.png"_s) && Save(about, folder, u"about-window.png"_s);
}

bool SaveReadingWindow(const QDir& folder, const QString& capturePath) {
    QFile capture(capturePath);
    if (!capture.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(capture.fileName()),
                     qPrintable(capture.errorString()));
        return false;
    }
    const QByteArray stream = capture.readAll();

    adapter::SimDriver box({adapter::SimDevice{"Interface USB -> Compteur", "COM3", {}}});
    TForm_a_propos about;
    const std::unique_ptr<TForm1> form = ShowMainWindow(box, about);
    if (!form) {
        return false;
    }
    auto* terminal = form->findChild<reading::TerminalView*>(u"ComTerminal1"_s);
    if (terminal == nullptr) {
        std::fprintf(stderr, "the main window has no ComTerminal1\n");
        return false;
    }
    // In chunks no larger than the view takes, as the serial line hands them out.
    for (qsizetype at = 0; at < stream.size(); at += 1024) {
        const QByteArray chunk = stream.mid(at, 1024);
        terminal->ReceiveChunk(std::string_view(chunk.constData(), chunk.size()));
    }
    QCoreApplication::processEvents();
    return Save(*form, folder, u"terminal.png"_s);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication::setApplicationName(QString::fromUtf8(app::ApplicationTitle));
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2 && arguments.size() != 3) {
        std::fprintf(stderr, "usage: qualven-screenshots OUTPUT_FOLDER [METER_CAPTURE]\n");
        return 2;
    }
    const QDir folder(arguments.at(1));
    app::LoadApplicationFonts();

    bool saved = SaveStartWindows(folder);
    if (saved && arguments.size() == 3) {
        saved = SaveReadingWindow(folder, arguments.at(2));
    }
    return saved ? 0 : 1;
}
