/*
 * Checks that the terminal view lays its text out in even columns under many different font
 * installations. For each table row, Probe writes a private fontconfig configuration to a
 * temporary folder, starts a separate probe program with it and parses the printed lines into a
 * ProbeResult, which the test then checks for missing glyphs, unequal advances and a wrong cell
 * width. One other test runs inside this process and asks for usable substitutes when the font
 * folder is empty. Rows whose font files are absent from the machine are skipped, so a pass may
 * cover only part of the table.
 */
#include "terminal/terminal_view.h"
#include "window/application_fonts.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Where Debian puts the TrueType fonts; QUALVEN_TEST_FONT_ROOT points
// elsewhere to try font packages that are unpacked but not installed.
QString FontRoot() {
    const QString root = qEnvironmentVariable("QUALVEN_TEST_FONT_ROOT");
    return root.isEmpty() ? u"/usr/share/fonts/truetype"_s : root;
}

// Keeps its defaults (no family, cell 0, no advances) when the probe fails.
struct ProbeResult {
    QString family;
    int cell = 0;
    QMap<QString, double> advances; // "U+XXXX" -> advance, 0 without a glyph
};

// Runs the probe, which builds the real terminal view, with only the given
// font files known to fontconfig (all the system's fonts when fonts is empty).
// monospace, when not empty, is the family that the set's configuration
// gives for the generic "monospace", as a desktop's own settings may.
ProbeResult Probe(const QStringList& fonts, const QString& monospace, const QString& wineFolder,
                  QString& failure) {
    // One folder serves the whole process and goes away at exit. The counter gives each call its
    // own subfolder ("1", "2" and so on), so that no run sees the fonts, configuration or cache of
    // an earlier one.
    static const QTemporaryDir work;
    static int runs = 0;
    const QString setFolder = work.filePath(QString::number(++runs));
    QDir().mkpath(setFolder + u"/fonts"_s);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // An inherited value would otherwise decide the fonts of the run that is meant to use the
    // system's own.
    environment.remove(u"FONTCONFIG_FILE"_s);
    if (!fonts.isEmpty()) {
        // Only the file name is kept: "dejavu/DejaVuSans.ttf" is linked as "fonts/DejaVuSans.ttf".
        // File names must therefore differ within a set, as link does not overwrite.
        for (const QString& font : fonts) {
            QFile::link(FontRoot() + u'/' + font,
                        setFolder + u"/fonts/"_s + font.section(u'/', -1));
        }
        QFile conf(setFolder + u"/fonts.conf"_s);
        conf.open(QIODevice::WriteOnly);
        // Both values go in through a single arg call, so a percent sign in the folder's path is
        // not taken for a placeholder. The alias has its own %1, filled in before it becomes %2
        // here.
        conf.write(u"<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                   "<fontconfig><dir>%1/fonts</dir><cachedir>%1/cache</cachedir>%2"
                   "<include ignore_missing=\"yes\">/etc/fonts/conf.d</include></fontconfig>\n"_s
                       .arg(setFolder,
                            monospace.isEmpty()
                                ? QString()
                                : u"<alias binding=\"strong\"><family>monospace</family>"
                                  "<prefer><family>%1</family></prefer></alias>"_s.arg(monospace))
                       .toUtf8());
        // Closing flushes the text to disk before the probe starts to read it.
        conf.close();
        environment.insert(u"FONTCONFIG_FILE"_s, conf.fileName());
    }
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QString::fromUtf8(QUALVEN_PROBE), {wineFolder});
    ProbeResult result;
    // Covers a probe that does not start, one that runs longer than a minute and one that reports
    // an error. Its error output can be empty, which is why the caller also checks that some
    // advances came back.
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
        failure = QString::fromLocal8Bit(probe.readAllStandardError());
        return result;
    }
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n');
    for (const QString& line : lines) {
        const QString key = line.section(u' ', 0, 0);
        // Takes everything after the first space, so "family DejaVu Sans Mono" keeps its full
        // name.
        const QString value = line.section(u' ', 1);
        if (key == u"family"_s) {
            result.family = value;
        } else if (key == u"cell"_s) {
            result.cell = value.toInt();
        } else if (key.startsWith(u"U+"_s)) {
            // Text that is not a number becomes 0 and is then reported as a missing glyph.
            result.advances.insert(key, value.toDouble());
        }
    }
    return result;
}

} // namespace

// The terminal view's grid must read as columns whatever fonts the machine
// has: every printable character drawn at one same advance, never a glyph
// wider than its cell. Each font set runs in a process of its own, since
// fontconfig reads its configuration once.
class TestFontFallback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Once a font is registered it cannot be taken back, so the case of
    // missing files comes first in this process.
    void missingFilesGiveCloseFaces() {
        const QTemporaryDir empty;
        QVERIFY(empty.isValid());
        window::LoadApplicationFonts(empty.path());

        const QStringList installed = QFontDatabase::families();
        const QFontInfo window(QFont(QString::fromUtf8(window::WindowFontFamily)));
        // QFontInfo names the face that was really matched, while QFont would only repeat the
        // family asked for.
        QVERIFY2(installed.contains(window.family()), qPrintable(window.family()));
        const QFont terminal(QString::fromUtf8(window::TerminalFontFamily));
        QVERIFY2(terminal::AdvancesEvenly(terminal), qPrintable(QFontInfo(terminal).family()));
        const QFontInfo scalable(QFont(QString::fromUtf8(window::ScalableWindowFontFamily)));
        QVERIFY2(installed.contains(scalable.family()), qPrintable(scalable.family()));
    }

    void gridUnderEachFontSet_data() {
        QTest::addColumn<QStringList>("fonts"); // under the font root; empty: the system's
        QTest::addColumn<QString>("monospace");
        QTest::addColumn<bool>("withWineFonts");
        // False when no font of the set has one advance for all characters; then only the glyphs'
        // presence and the cell width are checked.
        QTest::addColumn<bool>("evenFaceExists");
        const QString wine = u"Fixedsys from Wine, "_s;
        const QList<std::pair<QString, QStringList>> sets{
            {u"the system's fonts"_s, {}},
            {u"fonts-dejavu-core"_s,
             {u"dejavu/DejaVuSans.ttf"_s, u"dejavu/DejaVuSans-Bold.ttf"_s,
              u"dejavu/DejaVuSansMono.ttf"_s, u"dejavu/DejaVuSansMono-Bold.ttf"_s}},
            {u"fonts-noto-mono"_s,
             {u"noto/NotoMono-Regular.ttf"_s, u"noto/NotoSansMono-Regular.ttf"_s,
              u"noto/NotoSansMono-Bold.ttf"_s}},
            {u"fonts-noto-mono with DejaVu Sans"_s,
             {u"noto/NotoMono-Regular.ttf"_s, u"noto/NotoSansMono-Regular.ttf"_s,
              u"noto/NotoSansMono-Bold.ttf"_s, u"dejavu/DejaVuSans.ttf"_s}},
            {u"Noto Sans Mono alone"_s, {u"noto/NotoSansMono-Regular.ttf"_s}},
            {u"fonts-liberation"_s,
             {u"liberation/LiberationMono-Regular.ttf"_s,
              u"liberation/LiberationSans-Regular.ttf"_s}},
            {u"fonts-noto-mono with fonts-dejavu-core"_s,
             {u"noto/NotoSansMono-Regular.ttf"_s, u"dejavu/DejaVuSansMono.ttf"_s,
              u"dejavu/DejaVuSans.ttf"_s}},
        };
        // Each set is tried twice, without and with the Wine font folder.
        for (const auto& [name, fonts] : sets) {
            QTest::newRow(qPrintable(name)) << fonts << QString() << false << true;
            QTest::newRow(qPrintable(wine + name)) << fonts << QString() << true << true;
        }
        // A desktop whose "monospace" is a proportional face.
        QTest::newRow("monospace set to DejaVu Sans, Liberation Mono there")
            << QStringList{u"dejavu/DejaVuSans.ttf"_s, u"liberation/LiberationMono-Regular.ttf"_s}
            << u"DejaVu Sans"_s << false << true;
        QTest::newRow("monospace set to DejaVu Sans, Noto Sans Mono there")
            << QStringList{u"dejavu/DejaVuSans.ttf"_s, u"noto/NotoSansMono-Regular.ttf"_s}
            << u"DejaVu Sans"_s << false << true;
        QTest::newRow("no monospaced face")
            << QStringList{u"dejavu/DejaVuSans.ttf"_s} << QString() << false << false;
    }
    void gridUnderEachFontSet() {
        QFETCH(QStringList, fonts);
        QFETCH(QString, monospace);
        QFETCH(bool, withWineFonts);
        QFETCH(bool, evenFaceExists);
        // An empty list, the system's fonts, passes through without a check.
        for (const QString& font : std::as_const(fonts)) {
            if (!QFile::exists(FontRoot() + u'/' + font)) {
                QSKIP(qPrintable(u"not installed: "_s + font));
            }
        }
        if (withWineFonts &&
            !QFile::exists(QString::fromUtf8(window::WineFontFolder) + u"/fixedsys.ttf"_s)) {
            QSKIP("fonts-wine is not installed");
        }
        // An empty folder stands for a machine without the Wine fonts; it has to exist until Probe
        // returns.
        const QTemporaryDir noWineFonts;
        QString failure;
        const ProbeResult result =
            Probe(fonts, monospace,
                  withWineFonts ? QString::fromUtf8(window::WineFontFolder) : noWineFonts.path(),
                  failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(!result.advances.isEmpty());
        if (withWineFonts) {
            // Fixedsys must win over every other face of the set once its file is there.
            QCOMPARE(result.family, u"Fixedsys"_s);
        }
        double widest = 0;
        for (auto it = result.advances.cbegin(); it != result.advances.cend(); ++it) {
            QVERIFY2(it.value() > 0, qPrintable(result.family + u": no glyph for "_s + it.key()));
            widest = std::max(widest, it.value());
            // The comparison is relative and unsuited to zero, which the check above has already
            // ruled out. The reference is the advance of the lowest key, since QMap sorts its
            // keys.
            if (evenFaceExists) {
                QVERIFY2(
                    qFuzzyCompare(it.value(), result.advances.first()),
                    qPrintable(u"%1: %2 advances by %3, %4 by %5"_s.arg(result.family, it.key())
                                   .arg(it.value())
                                   .arg(result.advances.firstKey())
                                   .arg(result.advances.first())));
            }
        }
        // A widest advance of 9.63 asks for a cell of 10.
        QCOMPARE(result.cell, qRound(widest));
    }
};

QTEST_MAIN(TestFontFallback)
#include "tst_font_fallback.moc"
