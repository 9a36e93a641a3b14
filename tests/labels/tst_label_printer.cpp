// Printing a label on the tests' own print server (cups_server.sh): the PDF
// that cups-pdf writes shows the label's texts and QR code; an unknown queue,
// a name no queue can bear, a server out of reach and a frozen one each give
// the operator's text, and send nothing.
#include "cups_server.h"
#include "label_tools.h"
#include "labels/label_document.h"
#include "labels/label_printer.h"
#include "labels/print_label.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <csignal>
#include <cups/cups.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_METATYPE(labels::LabelContent)

namespace {

// Runs the call in a thread of its own, as the bench does. libcups reads
// CUPS_SERVER once per thread, so a new thread is also the way to point one
// call at another server.
std::string InWorker(const std::string& server, const std::function<std::string()>& call) {
    const QByteArray kept = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", QByteArray::fromStdString(server));
    std::string result;
    std::thread worker([&] { result = call(); });
    worker.join();
    qputenv("CUPS_SERVER", kept);
    return result;
}

struct Job {
    int id = 0;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
};

// The jobs of the queue with that title, in the order they were made.
std::vector<Job> JobsTitled(const std::string& queue, const std::string& title) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<Job> titled;
    for (int i = 0; i < count; ++i) {
        if (jobs[i].title != nullptr && title == jobs[i].title) {
            titled.push_back({jobs[i].id, jobs[i].state});
        }
    }
    cupsFreeJobs(count, jobs);
    std::sort(titled.begin(), titled.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
    return titled;
}

int JobCount(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(count, jobs);
    return count;
}

// The job's state once the server is done with it (completed, aborted,
// cancelled), or the last state seen after a minute.
Job Finished(const std::string& queue, const std::string& title) {
    Job last;
    for (int tries = 0; tries < 600; ++tries) {
        const std::vector<Job> jobs = JobsTitled(queue, title);
        if (jobs.size() == 1) {
            last = jobs.front();
            if (last.state >= IPP_JSTATE_CANCELED) {
                break;
            }
        }
        QTest::qWait(100);
    }
    return last;
}

// The files of the folder whose name holds the text.
QStringList FilesNaming(const std::string& folder, const QString& text) {
    const QDir dir(QString::fromStdString(folder));
    QStringList found;
    for (const QString& name : dir.entryList(QDir::Files)) {
        if (name.contains(text)) {
            found << dir.filePath(name);
        }
    }
    return found;
}

labels::LabelContent Sample(const std::string& serialNumber) {
    return {serialNumber, "2026-12-18",  "14:03:27",
            "CONFORME",   "Jean Dupont", "3f6c2a9e-8b41-4d0f-9c7e-51a2d4e8b03c"};
}

// A serial number that no run of the last weeks has used, so that its PDF
// file is known; eight characters, as the boxes' own.
std::string FreshSerialNumber() {
    static int made = 0;
    constexpr qint64 SixBase36Digits = 2176782336;
    return QString::number(QDateTime::currentMSecsSinceEpoch() % SixBase36Digits, 36)
               .toUpper()
               .rightJustified(6, u'0')
               .toStdString() +
           QString::number(++made % 100).rightJustified(2, u'0').toStdString();
}

std::string NotPrinted(const std::string& queue, const std::string& cause) {
    return "Étiquette non imprimée : imprimante « " + queue + " » : " + cause;
}

// What a crashed server leaves: its socket file, with nobody listening.
bool LeaveStaleSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

// A TCP port of this machine that nothing listens on; 0 when none is found.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool found = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(fd);
    return found ? ntohs(address.sin_port) : 0;
}

} // namespace

class LabelPrinterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void printedLabel_data();
    void printedLabel();
    void unknownQueue();
    void namesNoQueueCanBear_data();
    void namesNoQueueCanBear();
    void labelThatCannotBeDrawnIsNotSent();
    void serverOutOfReach_data();
    void serverOutOfReach();
    void frozenServer();
    // Stops the server: the last case.
    void serverStoppedByItsScript();

private:
    CupsServerState server_;
    QTemporaryDir folder_;
};

void LabelPrinterTest::initTestCase() {
    server_ = ReadCupsServerState();
    QVERIFY2(!server_.socket.empty(),
             "no test print server: run tests/labels/cups_server.sh start " QUALVEN_CUPS_STATE);
    QCOMPARE(server_.queue, std::string("etiquettes"));
    // Before libcups first reads it in this thread, which checks the jobs.
    qputenv("CUPS_SERVER", QByteArray::fromStdString(server_.socket));
}

void LabelPrinterTest::printedLabel_data() {
    QTest::addColumn<labels::LabelContent>("content");
    QTest::newRow("plain") << Sample(FreshSerialNumber());
    labels::LabelContent odd = Sample(FreshSerialNumber());
    odd.operatorName = R"(Éloïse "Lou" O'Brien; ß)";
    odd.checkId = R"(id "7"; rm -rf / ; Éloïse)";
    QTest::newRow("quotes, semicolons, accents") << odd;
}

// cups-pdf makes its PDF from PostScript (pdftops, then Ghostscript), which
// keeps how the label's fonts look but not which characters they draw: its
// text is read from the page's pixels, against those of the label sent.
void LabelPrinterTest::printedLabel() {
    QFETCH(labels::LabelContent, content);
    const std::string sent = InWorker(
        server_.socket, [&content, this] { return labels::PrintLabel(content, server_.queue); });
    QCOMPARE(sent, std::string());
    const Job job = Finished(server_.queue, "Étiquette " + content.serialNumber);
    QVERIFY2(job.state == IPP_JSTATE_COMPLETED,
             qPrintable(QStringLiteral("job %1 in state %2; see %3/log/error_log")
                            .arg(job.id)
                            .arg(job.state)
                            .arg(QString::fromStdString(server_.folder))));

    const QStringList files =
        FilesNaming(server_.output, QString::fromStdString(content.serialNumber));
    QCOMPARE(files.size(), 1);
    const QString& printed = files.front();
    const auto removePrinted = qScopeGuard([&printed] { QFile::remove(printed); });

    const label_tools::ToolRun page =
        label_tools::Rendered(printed, folder_.path(), QStringLiteral("printed"));
    QCOMPARE(page.error, QString());
    const label_tools::ToolRun qr = label_tools::DecodeQr(QString::fromUtf8(page.output));
    QCOMPARE(qr.error, QString());
    QCOMPARE(qr.output.toStdString(), content.checkId);

    const QString label = folder_.filePath(QStringLiteral("label.pdf"));
    QVERIFY(label_tools::WriteFile(label, labels::MakeLabelPdf(content).pdf));
    const label_tools::ToolRun labelPage =
        label_tools::Rendered(label, folder_.path(), QStringLiteral("label"));
    QCOMPARE(labelPage.error, QString());
    const QImage printedImage(QString::fromUtf8(page.output));
    const QImage labelImage(QString::fromUtf8(labelPage.output));
    // The label's PDF is 142 x 85 points (Qt gives whole points), the
    // queue's page 50 x 30 mm: one pixel apart at most.
    QVERIFY(qAbs(printedImage.width() - labelImage.width()) <= 1);
    QVERIFY(qAbs(printedImage.height() - labelImage.height()) <= 1);
    QCOMPARE(label_tools::DarkPixelsApart(printedImage, labelImage), 0);
}

void LabelPrinterTest::unknownQueue() {
    const int jobs = JobCount(server_.queue);
    const std::string sent = InWorker(server_.socket, [] {
        return labels::PrintLabel(Sample(FreshSerialNumber()), "nulle-part");
    });
    QCOMPARE(sent, NotPrinted("nulle-part", "imprimante inconnue"));
    QCOMPARE(JobCount(server_.queue), jobs);
}

// Such a name is refused before any request, so it can neither reach the
// real queue by a detour nor say more to the server than a queue's name.
void LabelPrinterTest::namesNoQueueCanBear_data() {
    QTest::addColumn<std::string>("queue");
    QTest::newRow("none") << std::string();
    QTest::newRow("slash") << std::string("etiquettes/../etiquettes");
    QTest::newRow("query") << std::string("etiquettes?x=1");
    QTest::newRow("fragment") << std::string("etiquettes#x");
    QTest::newRow("space") << std::string("etiquettes x");
    QTest::newRow("quote") << std::string("etiquettes'");
    QTest::newRow("new line") << std::string("etiquettes\n");
    QTest::newRow("128 bytes") << std::string(128, 'e');
}

void LabelPrinterTest::namesNoQueueCanBear() {
    QFETCH(std::string, queue);
    const int jobs = JobCount(server_.queue);
    const std::string sent = InWorker(server_.socket, [&queue] {
        return labels::SendToPrinter(queue, "%PDF-1.4\n", "Étiquette");
    });
    QCOMPARE(sent, NotPrinted(queue, "imprimante inconnue"));
    QCOMPARE(JobCount(server_.queue), jobs);
}

void LabelPrinterTest::labelThatCannotBeDrawnIsNotSent() {
    labels::LabelContent content = Sample(FreshSerialNumber());
    content.checkId.clear();
    const int jobs = JobCount(server_.queue);
    const std::string sent = InWorker(
        server_.socket, [&content, this] { return labels::PrintLabel(content, server_.queue); });
    QCOMPARE(sent, std::string("Étiquette non imprimée : code QR impossible : texte vide"));
    QCOMPARE(JobCount(server_.queue), jobs);
}

void LabelPrinterTest::serverOutOfReach_data() {
    QTest::addColumn<std::string>("server");
    const std::string folder = folder_.path().toStdString();
    QTest::newRow("no socket") << folder + "/missing.sock";
    QVERIFY(LeaveStaleSocket(folder + "/stale.sock"));
    QTest::newRow("socket of a crashed server") << folder + "/stale.sock";
    const int port = ClosedPort();
    QVERIFY(port > 0);
    QTest::newRow("closed port") << "127.0.0.1:" + std::to_string(port);
}

void LabelPrinterTest::serverOutOfReach() {
    QFETCH(std::string, server);
    QElapsedTimer clock;
    clock.start();
    const std::string sent = InWorker(
        server, [] { return labels::PrintLabel(Sample(FreshSerialNumber()), "etiquettes"); });
    qInfo("answered in %lld ms", static_cast<long long>(clock.elapsed()));
    QCOMPARE(sent, NotPrinted("etiquettes", "serveur d'impression injoignable"));
}

// A server that takes the connection and never answers: libcups alone would
// send its request again without end.
void LabelPrinterTest::frozenServer() {
    const pid_t cupsd = std::stoi(server_.pid);
    QCOMPARE(::kill(cupsd, SIGSTOP), 0);
    const auto thaw = qScopeGuard([cupsd] { ::kill(cupsd, SIGCONT); });
    QElapsedTimer clock;
    clock.start();
    const std::string sent = InWorker(server_.socket, [this] {
        return labels::PrintLabel(Sample(FreshSerialNumber()), server_.queue);
    });
    qInfo("answered in %lld ms", static_cast<long long>(clock.elapsed()));
    QCOMPARE(sent, NotPrinted(server_.queue, "serveur d'impression injoignable"));
}

void LabelPrinterTest::serverStoppedByItsScript() {
    QCOMPARE(RunCupsServer("stop"), QString());
    QVERIFY(!std::filesystem::exists(server_.socket));
    QElapsedTimer clock;
    clock.start();
    const std::string sent = InWorker(server_.socket, [] {
        return labels::PrintLabel(Sample(FreshSerialNumber()), "etiquettes");
    });
    qInfo("answered in %lld ms", static_cast<long long>(clock.elapsed()));
    QCOMPARE(sent, NotPrinted("etiquettes", "serveur d'impression injoignable"));
}

QTEST_MAIN(LabelPrinterTest)
#include "tst_label_printer.moc"
