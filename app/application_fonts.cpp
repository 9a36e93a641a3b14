#include "application_fonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace app {

namespace {

// Registers the file and makes `family` resolve to what it registered, or to
// the fallback when it registered nothing.
void LoadFont(const QString& path, const QString& family, QFontDatabase::SystemFont fallback) {
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList registered =
        id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (registered.contains(family)) {
        return;
    }
    const QString substitute = registered.isEmpty() ? QFontDatabase::systemFont(fallback).family()
                                                    : registered.constFirst();
    QFont::insertSubstitution(family, substitute);
}

} // namespace

void LoadApplicationFonts(const QString& folder) {
    const QDir dir(folder);
    LoadFont(dir.filePath(u"ms_sans_serif.ttf"_s), QString::fromUtf8(WindowFontFamily),
             QFontDatabase::GeneralFont);
    LoadFont(dir.filePath(u"fixedsys.ttf"_s), QString::fromUtf8(TerminalFontFamily),
             QFontDatabase::FixedFont);
    // Only the regular face: Wine's bold file is hardly heavier than it, and
    // with no bold face registered the bold weight is drawn by emboldening
    // the regular outlines, which reads as bold.
    LoadFont(dir.filePath(u"tahoma.ttf"_s), QString::fromUtf8(ScalableWindowFontFamily),
             QFontDatabase::GeneralFont);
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

} // namespace app
