#include "app/application_fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Runs in a process of its own: once a font is registered it cannot be taken
// back, so the case of missing files must come first and alone.
class TestFontFallback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void missingFilesGiveCloseFaces() {
        const QTemporaryDir empty;
        QVERIFY(empty.isValid());
        app::LoadApplicationFonts(empty.path());

        const QStringList installed = QFontDatabase::families();
        const QFontInfo window(QFont(QString::fromUtf8(app::WindowFontFamily)));
        QVERIFY2(installed.contains(window.family()), qPrintable(window.family()));
        const QFontInfo terminal(QFont(QString::fromUtf8(app::TerminalFontFamily)));
        QVERIFY2(terminal.fixedPitch(), qPrintable(terminal.family()));
        const QFontInfo scalable(QFont(QString::fromUtf8(app::ScalableWindowFontFamily)));
        QVERIFY2(installed.contains(scalable.family()), qPrintable(scalable.family()));
    }
};

QTEST_MAIN(TestFontFallback)
#include "tst_font_fallback.moc"
