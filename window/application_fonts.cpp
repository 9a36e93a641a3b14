#include "application_fonts.h"

#include "terminal/terminal_view.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace window {

namespace {

// Registers the file and makes `family` resolve to what it registered, or to
// the fallback face when it registered nothing.
template <typename Fallback>
void LoadFont(const QString& path, const QString& family, Fallback fallback) {
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList registered =
        id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (registered.contains(family)) {
        return;
    }
    const QString substitute = registered.isEmpty() ? fallback() : registered.constFirst();
    QFont::insertSubstitution(family, substitute);
}

} // namespace

void LoadApplicationFonts(const QString& folder) {
    const QDir dir(folder);
    const auto generalFace = [] {
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    };
    LoadFont(dir.filePath(u"ms_sans_serif.ttf"_s), QString::fromUtf8(WindowFontFamily),
             generalFace);
    // The terminal's grid needs a face whose characters all advance alike,
    // which the system's fixed-pitch face does not always give.
    LoadFont(dir.filePath(u"fixedsys.ttf"_s), QString::fromUtf8(TerminalFontFamily),
             [] { return terminal::TerminalFont().family(); });
    // Only the regular face: Wine's bold file is hardly heavier than it, and
    // with no bold face registered the bold weight is drawn by emboldening
    // the regular outlines, which reads as bold.
    LoadFont(dir.filePath(u"tahoma.ttf"_s), QString::fromUtf8(ScalableWindowFontFamily),
             generalFace);
}

void UseScalableFaceForOwnFonts(QWidget& window) {
    const QString family = QString::fromUtf8(WindowFontFamily);
    if (QFontDatabase::isScalable(family)) {
        return;
    }
    const QFont& windowFont = window.font();
    const QList<QWidget*> controls = window.findChildren<QWidget*>();
    for (QWidget* control : controls) {
        QFont font = control->font();
        const bool ownFace =
            font.pointSizeF() != windowFont.pointSizeF() || font.weight() != windowFont.weight();
        if (control->testAttribute(Qt::WA_SetFont) && font.family() == family && ownFace) {
            font.setFamilies({QString::fromUtf8(ScalableWindowFontFamily)});
            control->setFont(font);
        }
    }
}

} // namespace window
