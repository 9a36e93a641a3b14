// Renders the main window and the about window, as the program shows them at
// start, to main-window.png and about-window.png in the folder given.
#include "adapter/sim_driver.h"
#include "app/Unit_a_propos.h"
#include "app/application_fonts.h"
#include "app/error_box.h"
#include "app/unit_principal.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>
#include <cstdio>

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

} // namespace

int main(int argc, char* argv[]) {
    QApplication::setApplicationName(QString::fromUtf8(app::ApplicationTitle));
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: qualven-screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir folder(arguments.at(1));
    app::LoadApplicationFonts();

    adapter::SimDriver driver;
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
    about.show();
    if (!QTest::qWaitForWindowExposed(&about)) {
        std::fprintf(stderr, "the about window was not shown\n");
        return 1;
    }
    const bool saved =
        Save(form, folder, u"main-window.png"_s) && Save(about, folder, u"about-window.png"_s);
    return saved ? 0 : 1;
}
