/*
 * Parses the desktop entry from the source tree into a map and compares one key per data row. The
 * expected title and file name come from the program's own constants, so changing one without the
 * entry fails a row. Each row reads the entry again, so rows share no state.
 */
#include "app/command_line.h"
#include "window/error_box.h"

#include <QFile>
#include <QMap>
#include <QTest>

using namespace Qt::StringLiterals;

// The installed desktop entry must agree with what the running program tells
// the desktop, or the launcher shows another name and the taskbar does not
// group the window under it.
class DesktopEntryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matchesTheProgram_data();
    void matchesTheProgram();
};

namespace {

// A file that cannot be opened gives an empty map. Groups are not tracked, so a key repeated in a
// later group replaces the earlier value.
QMap<QString, QString> ReadEntry(const QString& path) {
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines with no '=' (-1) or nothing before it (0). Only the first '=' splits:
        // "Exec=a=b" gives "Exec" and "a=b".
        if (equals > 0 && !line.startsWith(u'#'))
            keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

} // namespace

void DesktopEntryTest::matchesTheProgram_data() {
    const QString title = QString::fromUtf8(window::ApplicationTitle);
    const QString name = QString::fromUtf8(app::DesktopFileName);
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("launcher name is the title") << u"Name"_s << title;
    QTest::newRow("window class") << u"StartupWMClass"_s << title;
    QTest::newRow("program") << u"Exec"_s << name;
    QTest::newRow("icon") << u"Icon"_s << name;
    QTest::newRow("kind") << u"Type"_s << u"Application"_s;
}

void DesktopEntryTest::matchesTheProgram() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QString path = QStringLiteral(QUALVEN_SOURCE_DIR "/app/resources/") +
                         QString::fromUtf8(app::DesktopFileName) + u".desktop"_s;
    const QMap<QString, QString> entry = ReadEntry(path);
    QVERIFY2(!entry.isEmpty(), qPrintable(path));
    QCOMPARE(entry.value(key), value);
}

QTEST_GUILESS_MAIN(DesktopEntryTest)
#include "tst_desktop_entry.moc"
