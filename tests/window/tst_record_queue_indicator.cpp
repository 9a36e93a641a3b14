// The main window says how many records wait for the shared store, against
// the tests' own PostgreSQL server (see tests/records/postgres_cluster.sh).
#include "adapter/sim_driver.h"
#include "records/bench_record_store.h"
#include "records/open_record_store.h"
#include "records/postgres_record_store.h"
#include "records/record_file.h"
#include "tests/records/postgres_cluster.h"
#include "tests/records/record_samples.h"
#include "window/Unit_a_propos.h"
#include "window/record_queue_indicator.h"
#include "window/unit_principal.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Gives the sample record an id of its own, so that records appended in one test stay distinct:
// Numbered(1) has the id "indicator-1" and otherwise equals the sample.
records::CheckRecord Numbered(int number) {
    records::CheckRecord record = SampleRecord();
    record.id = "indicator-" + std::to_string(number);
    return record;
}

// The main window on the simulated driver, its records going to store.
struct Window {
    // The store is borrowed by address, so it must outlive this object. Both tests declare it
    // before their Window for that reason.
    explicit Window(records::RecordStore& store, const QString& logFolder) {
        TForm1Services services;
        services.driver = &driver;
        services.adapterErrors = [](const std::string&) {
        };
        services.applicationErrors = [](const QString&) {
        };
        services.logFolderParent = logFolder.toStdString();
        services.records = &store;
        form = std::make_unique<TForm1>(std::move(services), about);
        form->show();
    }

    // Found by object name, so renaming the label in the window makes this return null, which the
    // tests check before or while using it.
    QLabel* Indicator() const { return form->findChild<QLabel*>(u"RecordQueue"_s); }

    // The form holds pointers or references to the driver and the about box. Declared after them,
    // it is destroyed before them.
    adapter::SimDriver driver;
    TForm_a_propos about;
    std::unique_ptr<TForm1> form;
};

} // namespace

class TestRecordQueueIndicator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void texts_data();
    void texts();
    void waitingRecordsShowWhileTheServerIsAway();
    void theBenchStoreShowsOnlyALateCopy();
};

// The expected texts cover the singular and the plural of both counts, and the separator that
// appears when both are above zero.
void TestRecordQueueIndicator::texts_data() {
    QTest::addColumn<int>("waiting");
    QTest::addColumn<int>("late");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0 << 0 << QString();
    QTest::newRow("one") << 1 << 0 << u"1 bilan en attente d'envoi"_s;
    QTest::newRow("several") << 12 << 0 << u"12 bilans en attente d'envoi"_s;
    QTest::newRow("copy late by one") << 0 << 1 << u"copie tableur en retard de 1 bilan"_s;
    QTest::newRow("both") << 2 << 3
                          << u"2 bilans en attente d'envoi ; copie tableur en retard de 3 bilans"_s;
}

void TestRecordQueueIndicator::texts() {
    QFETCH(int, waiting);
    QFETCH(int, late);
    QFETCH(QString, text);
    records::StoreStatus status;
    status.waiting = static_cast<std::size_t>(waiting);
    // The error is set in every row, even the one with nothing waiting, and no expected text
    // contains it: the reason must not leak into the line itself.
    status.error = "serveur injoignable";
    status.spreadsheetLate = static_cast<std::size_t>(late);
    QCOMPARE(window::WaitingRecordsText(status), text);
}

void TestRecordQueueIndicator::waitingRecordsShowWhileTheServerIsAway() {
    const ClusterAddress cluster = ReadClusterAddress();
    QVERIFY2(!cluster.socketFolder.empty(),
             "the test cluster is not running (fixture postgres_cluster)");
    QTemporaryDir logFolder;
    records::PostgresSettings settings;
    settings.uri = cluster.Uri("postgres", "postgres");
    // The local database lives in the temporary folder, so the queue starts empty on each run and
    // nothing is left behind.
    settings.database =
        std::filesystem::path(logFolder.path().toStdString()) / records::DatabaseFileName;
    // A short interval between attempts keeps the return of the server well inside the timeouts
    // below.
    settings.retryInterval = 100ms;
    records::PostgresRecordStore store(settings);
    Window window(store, logFolder.path());
    QLabel* indicator = window.Indicator();
    QVERIFY(indicator != nullptr);
    // The window is already shown by its constructor, so a hidden label here means it was hidden
    // on purpose and not merely because its parent is.
    QVERIFY(!indicator->isVisible());

    // The server is paused after the store and the window exist. Append must still succeed, an
    // empty string meaning no error, since records are to be kept for later sending.
    QVERIFY(RunCluster("pause"));
    for (int i = 0; i < 2; ++i)
        QCOMPARE(store.Append(Numbered(i)), "");
    // The text follows the store with some delay, hence the wait. Two appended records, 0 and 1,
    // give "2 bilans".
    QTRY_COMPARE_WITH_TIMEOUT(indicator->text(), u"2 bilans en attente d'envoi"_s, 30000);
    QVERIFY(indicator->isVisible());
    // Waited for apart from the text, so the test does not need both to be filled at the same
    // moment.
    QTRY_VERIFY_WITH_TIMEOUT(!indicator->toolTip().isEmpty(), 30000);

    // Nothing is appended after the server is back: the two records must leave by themselves, and
    // the label must go with them.
    QVERIFY(RunCluster("resume"));
    QTRY_VERIFY_WITH_TIMEOUT(!indicator->isVisible(), 60000);
    QCOMPARE(store.Status().waiting, std::size_t{0});
}

// The bench's own store never waits; its spreadsheet copy may, while
// bilan.csv cannot be written, and the window says so until it catches up.
void TestRecordQueueIndicator::theBenchStoreShowsOnlyALateCopy() {
    QTemporaryDir logFolder;
    records::BenchRecordStore store(std::filesystem::path(logFolder.path().toStdString()));
    Window window(store, logFolder.path());
    QCOMPARE(store.Append(Numbered(0)), "");
    // Lets the window handle what the append may have queued. Without this turn of the event loop,
    // the label could be found hidden just because nothing had been processed yet.
    QCoreApplication::processEvents();
    QVERIFY(window.Indicator() != nullptr);
    QVERIFY(!window.Indicator()->isVisible());

    // A folder where the copy should be: no permission can open it, even root's.
    const QString copy = logFolder.filePath(QString::fromLatin1(records::RecordFileName));
    // The first append has already made the copy, so there is a file to move aside. It is kept to
    // be put back further down.
    QVERIFY(QFile::rename(copy, copy + u".ouvert"_s));
    QVERIFY(QDir(logFolder.path()).mkdir(QString::fromLatin1(records::RecordFileName)));
    // The append still reports success while the copy fails. Record 1 is then the one record the
    // copy lacks, hence "1 bilan".
    QCOMPARE(store.Append(Numbered(1)), "");
    QTRY_COMPARE(window.Indicator()->text(), u"copie tableur en retard de 1 bilan"_s);
    QVERIFY(window.Indicator()->isVisible());
    QVERIFY(window.Indicator()->toolTip().contains(u"Copie tableur"_s));

    // The folder has to go first, because QFile::rename does not overwrite what already stands at
    // the new name.
    QVERIFY(QDir(logFolder.path()).rmdir(QString::fromLatin1(records::RecordFileName)));
    QVERIFY(QFile::rename(copy + u".ouvert"_s, copy));
    // This append finds a writable copy again. The label goes away once neither record 1 nor
    // record 2 counts as late.
    QCOMPARE(store.Append(Numbered(2)), "");
    QTRY_VERIFY(!window.Indicator()->isVisible());
}

QTEST_MAIN(TestRecordQueueIndicator)
#include "tst_record_queue_indicator.moc"
