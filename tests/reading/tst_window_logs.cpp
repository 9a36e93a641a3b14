#include "adapter/sim_driver.h"
#include "tests/window/window_fixture.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

// The log files that the main window writes for one scripted reading: the
// meter and mode chosen, changed while reading, reading stopped inside a
// frame and started again on the other meter. They must stay byte for byte
// those that the window wrote before its reading path was rebuilt, kept as
// fixtures (regenerated with QUALVEN_WRITE_FIXTURES=folder).
namespace {

QByteArray Capture(const QString& name, qsizetype bytes) {
    QFile file(QStringLiteral(QUALVEN_FIXTURES_DIR) + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

QString LogFixtures() {
    return QStringLiteral(QUALVEN_SOURCE_DIR) + u"/tests/fixtures/reading"_s;
}

std::vector<adapter::SimDevice> Box() {
    return {{"Interface USB -> Compteur", "ttyQUALVEN0", {}, {}}};
}

struct Script : windowtest::OwnDriver<adapter::SimDriver>, windowtest::WindowFixture {
    Script()
        : OwnDriver{adapter::SimDriver(Box())}
        , WindowFixture(driver, {.fakePort = true}) {}

    void Click(const QString& name) {
        auto* control = form->findChild<QAbstractButton*>(name);
        QVERIFY2(control != nullptr, qPrintable(name));
        QVERIFY2(control->isEnabled(), qPrintable(name));
        QTest::mouseClick(control, Qt::LeftButton);
    }

    // Hands the bytes to the line in chunks of at most chunkSize.
    void Receive(const QByteArray& bytes, qsizetype chunkSize) {
        for (qsizetype at = 0; at < bytes.size(); at += chunkSize) {
            device->Receive(bytes.mid(at, chunkSize));
        }
    }
};

} // namespace

class TestWindowLogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scriptedReadingWritesTheKnownLogs_data() {
        QTest::addColumn<int>("chunkSize");
        QTest::newRow("byte by byte") << 1;
        QTest::newRow("7-byte chunks") << 7;
        QTest::newRow("frame-sized chunks") << 170;
        QTest::newRow("largest chunks") << 1024;
    }

    void scriptedReadingWritesTheKnownLogs() {
        QFETCH(int, chunkSize);
        const QByteArray historique = Capture(u"hist_mono_hc_nokyyz.bin"_s, 4000);
        const QByteArray standard = Capture(u"std_mono_lains.bin"_s, 6000);
        QVERIFY(!historique.isEmpty() && !standard.isEmpty());

        Script script;
        QVERIFY(script.Activate());
        QVERIFY(script.device != nullptr);

        // Meter 1 in Historique; the mode changed twice while reading.
        script.Click(u"Buttoncpt1on"_s);
        script.Click(u"Button_historique"_s);
        script.Click(u"Button_connecter"_s);
        script.Receive(historique.first(1500), chunkSize);
        script.Click(u"Button_standard"_s);
        script.Receive(historique.sliced(1500, 1000), chunkSize);
        script.Click(u"Button_historique"_s);
        script.Receive(historique.sliced(2500), chunkSize);
        // Stopped inside a frame: its head never joins what follows.
        script.Receive("\x02\nADCO 0312"_ba, chunkSize);
        script.Click(u"Button_connecter"_s);

        // Meter 2 in Standard, starting with the tail of a frame.
        script.Click(u"Buttoncpt2on"_s);
        script.Click(u"Button_standard"_s);
        script.Click(u"Button_connecter"_s);
        script.Receive("28187235 B\r\x03"_ba + standard, chunkSize);
        script.Click(u"Button_connecter"_s);

        // No meter routed.
        script.Click(u"RadioButton1"_s);
        script.Click(u"Button_connecter"_s);
        script.Receive(historique.first(900), chunkSize);
        script.Click(u"Button_connecter"_s);
        QCOMPARE(script.errors, QStringList());

        const QDir logs(script.folder.path() + u"/enregistrements"_s);
        // The frame logs, beside the station's record database.
        const QStringList written = logs.entryList({u"TIC*"_s}, QDir::Files, QDir::Name);
        if (const QByteArray target = qgetenv("QUALVEN_WRITE_FIXTURES"); !target.isEmpty()) {
            for (const QString& name : written) {
                QFile::remove(QString::fromLocal8Bit(target) + u'/' + name);
                QVERIFY(
                    QFile::copy(logs.filePath(name), QString::fromLocal8Bit(target) + u'/' + name));
            }
            return;
        }
        const QDir fixtures(LogFixtures());
        QCOMPARE(written, fixtures.entryList(QDir::Files, QDir::Name));
        for (const QString& name : written) {
            QFile got(logs.filePath(name));
            QFile expected(fixtures.filePath(name));
            QVERIFY(got.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
            QVERIFY2(got.readAll() == expected.readAll(), qPrintable(name));
        }
    }
};

QTEST_MAIN(TestWindowLogs)
#include "tst_window_logs.moc"
