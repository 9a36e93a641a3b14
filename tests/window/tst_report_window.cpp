// "Rapport…" in the window's menu: the same report as --rapport, written
// while the window goes on, its outcome said once it is done.
#include "adapter/sim_driver.h"
#include "quality_records.h"
#include "records/bench_database.h"
#include "window_fixture.h"

#include <QAction>
#include <QFileInfo>
#include <QTest>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// One call of the window's reportOutcome service: what it said, and whether the report was
// written.
struct Outcome {
    QString text;
    bool written = false;
};

// The window over a driver that sees no box, with the report's file and
// period given instead of asked, and its outcome kept.
struct ReportWindow {
    // An empty period stands for a user who gives up when asked. The file name is relative to the
    // fixture's folder and may name a subfolder that does not exist.
    explicit ReportWindow(const std::optional<report::Period>& period,
                          QString fileName = u"rapport.xlsx"_s)
        : fileName_(std::move(fileName))
        , window(driver, {.moreServices = [this, period](TForm1Services& services) {
                     // The period is copied into the closure, since the constructor's argument may
                     // be gone when the command asks. The captured pointer to this object means it
                     // must stay where it was built.
                     services.askReport = [this, period]() -> std::optional<report::ReportRequest> {
                         ++asked;
                         // The question is counted before this choice, so a test sees that it was
                         // asked even when the answer is to give up.
                         if (!period)
                             return std::nullopt;
                         report::ReportRequest request;
                         request.file = File().toStdString();
                         request.period = *period;
                         return request;
                     };
                     services.reportOutcome = [this](const QString& text, bool written) {
                         outcomes.append({text, written});
                     };
                 }}) {}

    QString File() const { return window.folder.filePath(fileName_); }
    // Fills the database in the window's log folder. The database object ends with this function,
    // before any test triggers the command.
    void WriteSample() const {
        records::BenchDatabase database(window.LogPath(u"bilan.sqlite"_s).toStdString());
        QCOMPARE(database.OpenError(), std::string());
        QCOMPARE(database.Append(records::RecordTable::Bench, quality_sample::Records()),
                 std::string());
    }
    QAction* Command() const { return window.form->findChild<QAction*>(u"Rapport1"_s); }

    // Members are initialised in this order. The window comes last because it takes the driver and
    // its services write to the members above; it is also destroyed first.
    QString fileName_;
    adapter::SimDriver driver{{}};
    int asked = 0;
    QList<Outcome> outcomes;
    windowtest::WindowFixture window;
};

} // namespace

class TestReportWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesTheBenchsReport() {
        ReportWindow bench(report::Period{quality_sample::FirstDay, quality_sample::LastDay});
        bench.WriteSample();
        QAction* command = bench.Command();
        QVERIFY(command != nullptr);
        QCOMPARE(command->text(), u"Rapport…"_s);
        // The question is asked within trigger(), so the count can be compared at once. The
        // writing goes on afterwards, and its outcome has to be waited for.
        command->trigger();
        QCOMPARE(bench.asked, 1);
        // Off while the report is written, and back once it is.
        QTRY_COMPARE_WITH_TIMEOUT(bench.outcomes.size(), 1, 60000);
        QVERIFY(command->isEnabled());
        QVERIFY(bench.outcomes[0].written);
        QCOMPARE(bench.outcomes[0].text, u"Rapport écrit dans "_s + bench.File());
        // A floor on the size, to tell a real workbook from an empty or truncated file; the
        // contents are not checked here.
        QVERIFY(QFileInfo(bench.File()).size() > 4000);
        QVERIFY(bench.window.errors.isEmpty());
    }

    void saysWhyNot() {
        // The folder "absent" is never created, so the writing must fail whatever the period, and
        // a default one will do.
        ReportWindow bench(report::Period{}, u"absent/rapport.xlsx"_s);
        bench.WriteSample();
        bench.Command()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(bench.outcomes.size(), 1, 60000);
        QVERIFY(!bench.outcomes[0].written);
        QCOMPARE(bench.outcomes[0].text,
                 u"Rapport non écrit dans "_s + bench.File() + u" : dossier introuvable"_s);
        // A failure must give the command back too, or the user could not try again.
        QVERIFY(bench.Command()->isEnabled());
    }

    void givenUp() {
        ReportWindow bench(std::nullopt);
        bench.WriteSample();
        bench.Command()->trigger();
        QCOMPARE(bench.asked, 1);
        // Giving up reports no outcome, so there is no event to wait for. The pause leaves time
        // for a report started by mistake to show itself.
        QTest::qWait(100);
        QVERIFY(bench.outcomes.isEmpty());
        QVERIFY(!QFileInfo::exists(bench.File()));
    }
};

QTEST_MAIN(TestReportWindow)
#include "tst_report_window.moc"
