// The PostgreSQL store against a real server: the tests' own temporary
// cluster (see postgres_cluster.sh), one fresh database per case.
#include "postgres_cluster.h"
#include "record_samples.h"
#include "records/bench_database.h"
#include "records/open_record_store.h"
#include "records/postgres_connection.h"
#include "records/postgres_record_store.h"
#include "records/record_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <libpq-fe.h>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace QTest {
template <>
char* toString(const std::string& text) {
    return qstrdup(text.c_str());
}
} // namespace QTest
using namespace std::chrono_literals;

namespace {

// Connects and runs SQL; the first cell of the last result, or "ERROR: ..."
// for a failure.
QString Sql(const std::string& uri, const std::string& sql) {
    PGconn* connection = PQconnectdb(uri.c_str());
    std::string answer;
    if (PQstatus(connection) != CONNECTION_OK) {
        answer = "ERROR: " + std::string(PQerrorMessage(connection));
    } else {
        PGresult* result = PQexec(connection, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK && PQntuples(result) > 0)
            answer = PQgetvalue(result, 0, 0);
        else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            answer = "ERROR: " + std::string(PQresultErrorMessage(result));
        PQclear(result);
    }
    PQfinish(connection);
    return QString::fromStdString(answer);
}

records::CheckRecord Numbered(const std::string& prefix, int number) {
    records::CheckRecord record = TracedRecord();
    record.id = prefix + "-" + std::to_string(number);
    record.serialNumber = prefix;
    record.durationSeconds = 11.2;
    return record;
}

std::filesystem::path PathOf(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

} // namespace

class TestPostgresStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void uriChecks_data();
    void uriChecks();
    void firstUseMakesTheSchemaAndReadsBack();
    void earlierServerIsMigratedAndKeepsItsRecords_data();
    void earlierServerIsMigratedAndKeepsItsRecords();
    void version1ServerThatCannotBeChangedKeepsRecordsWaiting();
    void acknowledgementReachesTheServerAfterItsRecord_data();
    void acknowledgementReachesTheServerAfterItsRecord();
    void queuedAcknowledgementComesWithTheRecordReadFromTheServer();
    void acknowledgementOfACheckTheServerHasNotIsDropped();
    void twoProcessesAtOnceAllArriveOnce_data();
    void twoProcessesAtOnceAllArriveOnce();
    void serverStoppedMidRunLosesNothing();
    void quittingKeepsWaitingRecordsForTheNextStart();
    void unusableServerQueuesWithAClearMessage_data();
    void unusableServerQueuesWithAClearMessage();
    void newerServerSchemaIsNotWrittenTo();
    void queueThatCannotBeWrittenFailsTheAppend();
    void earlierQueueFileIsTakenOverOnce();

private:
    // A URI to the cluster, as user, on this case's database.
    std::string Uri(const std::string& user, const std::string& database) const;
    std::string Admin(const std::string& database = "postgres") const {
        return Uri("postgres", database);
    }
    std::unique_ptr<records::PostgresRecordStore> Store(const std::string& uri) const;
    std::size_t QueuedRecords() const;
    std::size_t QueuedAcknowledgements() const;
    // The server as an earlier version of the program made it, holding
    // record (as that version kept it).
    void MakeEarlierServer(int version, const records::CheckRecord& record) const;
    // The first cell of the SQL's answer on this case's database, as its owner.
    QString Server(const std::string& sql) const { return Sql(Admin(database_), sql); }

    ClusterAddress cluster_;
    std::string database_;
    int cases_ = 0;
    std::unique_ptr<QTemporaryDir> logFolder_;
};

std::string TestPostgresStore::Uri(const std::string& user, const std::string& database) const {
    return cluster_.Uri(user, database);
}

std::unique_ptr<records::PostgresRecordStore>
TestPostgresStore::Store(const std::string& uri) const {
    records::PostgresSettings settings;
    settings.uri = uri;
    settings.database = PathOf(logFolder_->path()) / records::DatabaseFileName;
    settings.retryInterval = 100ms;
    return std::make_unique<records::PostgresRecordStore>(settings);
}

std::size_t TestPostgresStore::QueuedRecords() const {
    records::BenchDatabase database(PathOf(logFolder_->path()) / records::DatabaseFileName);
    std::size_t count = 0;
    const std::string error = database.Count(records::RecordTable::ServerQueue, "1", {}, count);
    return error.empty() ? count : std::numeric_limits<std::size_t>::max();
}

std::size_t TestPostgresStore::QueuedAcknowledgements() const {
    records::BenchDatabase database(PathOf(logFolder_->path()) / records::DatabaseFileName);
    std::size_t count = 0;
    const std::string error =
        database.CountAcknowledgements(records::RecordTable::ServerQueue, count);
    return error.empty() ? count : std::numeric_limits<std::size_t>::max();
}

void TestPostgresStore::MakeEarlierServer(int version, const records::CheckRecord& record) const {
    const std::vector<records::Migration>& all = records::postgres::ServerMigrations();
    for (int step = 0; step < version; ++step)
        QCOMPARE(Server(all[static_cast<std::size_t>(step)].sql), QString());
    const std::vector<std::string_view>& names = records::FieldNames();
    const std::vector<std::string> fields = records::FieldTexts(record);
    std::string columns;
    std::string values;
    for (std::size_t i = 0; i < ColumnsUpTo(version == 1 ? Version1LastColumn : Version2LastColumn);
         ++i) {
        columns += (i > 0 ? ", " : "") + std::string(names[i]);
        values += (i > 0 ? ", " : "") +
                  (fields[i].empty() && names[i].ends_with("_trames")      ? std::string("NULL")
                   : fields[i].empty() && names[i].ends_with("_invalides") ? std::string("NULL")
                                                                           : "'" + fields[i] + "'");
    }
    QCOMPARE(Server("INSERT INTO bilans (" + columns + ") VALUES (" + values + ")"), QString());
}

void TestPostgresStore::initTestCase() {
    cluster_ = ReadClusterAddress();
    QVERIFY2(!cluster_.socketFolder.empty(),
             "the test cluster is not running (fixture postgres_cluster)");
    QCOMPARE(Sql(Admin(), "SELECT 1"), u"1"_s);
    Sql(Admin(), "CREATE ROLE password_user LOGIN PASSWORD 'juste'");
    Sql(Admin(), "CREATE ROLE plain_user LOGIN");
}

void TestPostgresStore::init() {
    database_ = "records_" + std::to_string(++cases_);
    QCOMPARE(Sql(Admin(), "CREATE DATABASE " + database_), QString());
    // Since PostgreSQL 15 only the owner may make tables in the public schema.
    Sql(Admin(database_), "GRANT CREATE ON SCHEMA public TO password_user");
    logFolder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(logFolder_->isValid());
}

void TestPostgresStore::cleanup() {
    Sql(Admin(), "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    logFolder_.reset();
}

void TestPostgresStore::uriChecks_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("refusal"); // a part of the text, empty when usable

    QTest::newRow("host, port, database")
        << u"postgresql://banc@serveur:5432/qualite"_s << QString();
    QTest::newRow("short scheme") << u"postgres://serveur/qualite"_s << QString();
    QTest::newRow("local socket") << u"postgresql:///qualite?host=/run/pg&port=5433"_s << QString();
    QTest::newRow("password in the user part")
        << u"postgresql://banc:secret@serveur/qualite"_s << u"mot de passe"_s;
    QTest::newRow("password as a parameter")
        << u"postgresql://serveur/qualite?password=secret"_s << u"mot de passe"_s;
    QTest::newRow("not a URI") << u"host=serveur dbname=qualite"_s << u"non reconnue"_s;
    QTest::newRow("a file name") << u"bilan.csv"_s << u"non reconnue"_s;
    QTest::newRow("unknown parameter")
        << u"postgresql://serveur/qualite?colour=blue"_s << u"illisible"_s;
}

void TestPostgresStore::uriChecks() {
    QFETCH(QString, uri);
    QFETCH(QString, refusal);
    const QString error = QString::fromStdString(records::CheckPostgresUri(uri.toStdString()));
    if (refusal.isEmpty())
        QCOMPARE(error, QString());
    else
        QVERIFY2(error.contains(refusal), qPrintable(error));
    // Never shown back: the secret stays out of every message.
    QVERIFY(!error.contains(u"secret"_s));
    const records::OpenedStore opened =
        records::OpenRecordStore(uri.toStdString(), PathOf(logFolder_->path()));
    QCOMPARE(opened.store == nullptr, !refusal.isEmpty());
}

void TestPostgresStore::firstUseMakesTheSchemaAndReadsBack() {
    const std::unique_ptr<records::PostgresRecordStore> store = Store(Uri("plain_user", database_));
    Sql(Admin(database_), "GRANT CREATE ON SCHEMA public TO plain_user");
    std::vector<records::CheckRecord> written;
    for (int i = 0; i < 3; ++i) {
        records::CheckRecord record = Numbered("SIM00001", i);
        record.time = "14:05:0" + std::to_string(i);
        written.push_back(record);
    }
    records::CheckRecord notTested = Numbered("SIM00002", 0);
    notTested.meter2 = {"", "", 0, 0, "non testé", ""};
    notTested.reason = "accents é, guillemets \", point-virgule ;";
    written.push_back(notTested);
    for (const records::CheckRecord& record : written)
        QCOMPARE(store->Append(record), "");
    QVERIFY2(store->WaitUntilSent(60s), store->Status().error.c_str());

    QCOMPARE(Sql(Admin(database_), "SELECT string_agg(version::text, ',' ORDER BY version) FROM "
                                   "schema_version"),
             u"1,2,3"_s);
    QCOMPARE(Sql(Admin(database_), "SELECT count(*) FROM bilans"), u"4"_s);
    // The traceability in the server's own columns, the try a number.
    QCOMPARE(Server("SELECT etiquette || ' | ' || lot || ' | ' || (essai + 1) || ' | ' || "
                    "quarantaine || ' | ' || verification_banc FROM bilans WHERE identifiant = "
                    "'SIM00001-1'"),
             u"0042-LOT 2026/117 | 0117 | 4 | À mettre en quarantaine | vérification du banc"_s);
    // The same values on the server's own table, limits absent as NULL.
    QCOMPARE(Sql(Admin(database_),
                 "SELECT string_agg(etape || '/' || nom || '=' || valeur || ' ' || unite || ' [' "
                 "|| coalesce(bas::text, '-') || ', ' || coalesce(haut::text, '-') || '] ' || "
                 "resultat, ' | ' ORDER BY rang) FROM measurement WHERE identifiant_bilan = "
                 "'SIM00001-1'"),
             u"Compteur 1/premier_octet_ms=412.5 ms [0, 1500] conforme | Compteur "
             "1/debit_octets_s=121.75 o/s [120, -] limite | Compteur 2/trames=3 trames [-, -] "
             "conforme"_s);
    QCOMPARE(Sql(Admin(database_), "SELECT count(*) FROM measurement"), u"12"_s);
    QCOMPARE(Sql(Admin(database_), "SELECT profil || ' ' || profil_empreinte FROM bilans WHERE "
                                   "identifiant = 'SIM00002-0'"),
             QString::fromStdString(notTested.profile + " " + notTested.profileHash));
    QCOMPARE(Sql(Admin(database_),
                 "SELECT compteur2_trames IS NULL FROM bilans WHERE numero_serie = 'SIM00002'"),
             u"t"_s);
    const records::RecordQuery history = store->SerialNumber("SIM00001");
    QCOMPARE(history.error, "");
    QCOMPARE(history.records,
             std::vector<records::CheckRecord>(written.begin(), written.end() - 1));
    QCOMPARE(store->SerialNumber("SIM00002").records.front(), notTested);
    QCOMPARE(store->Day("2026-03-09").records.size(), 4u);
    QCOMPARE(QString::fromStdString(store->Recent(1).records.front().id), u"SIM00002-0"_s);
    // The bench's own record file is left alone, and nothing waits.
    QVERIFY(!QFile::exists(logFolder_->filePath(u"bilan.csv"_s)));
    QCOMPARE(QueuedRecords(), 0u);
    QCOMPARE(store->Status().error, "");
}

void TestPostgresStore::earlierServerIsMigratedAndKeepsItsRecords_data() {
    QTest::addColumn<int>("version");
    QTest::newRow("version 1") << 1;
    QTest::newRow("version 2") << 2;
}

void TestPostgresStore::earlierServerIsMigratedAndKeepsItsRecords() {
    QFETCH(int, version);
    records::CheckRecord old =
        AsVersionUpTo(Numbered("OLD", 0), version == 1 ? Version1LastColumn : Version2LastColumn);
    old.measurements.clear();
    MakeEarlierServer(version, old);

    const std::unique_ptr<records::PostgresRecordStore> store = Store(Admin(database_));
    QCOMPARE(store->Append(Numbered("NEW", 0)), "");
    QVERIFY2(store->WaitUntilSent(60s), store->Status().error.c_str());
    QCOMPARE(Server("SELECT string_agg(version::text, ',' ORDER BY version) FROM schema_version"),
             u"1,2,3"_s);
    // The record of before reads with the try 0 and empty new fields, and
    // may be acknowledged.
    QCOMPARE(old.attempt, 0);
    QCOMPARE(store->SerialNumber("OLD").records, std::vector<records::CheckRecord>{old});
    QCOMPARE(store->SerialNumber("NEW").records,
             std::vector<records::CheckRecord>{Numbered("NEW", 0)});
    QCOMPARE(store->Acknowledge({"OLD-0", "2026-03-10", "08:00:00", "luc"}), "");
    QVERIFY2(store->WaitUntilSent(60s), store->Status().error.c_str());
    QCOMPARE(store->SerialNumber("OLD").records.front().acknowledgedBy, "luc");
    QCOMPARE(Server("SELECT count(*) FROM bilans WHERE essai = 0 AND etiquette = ''"), u"1"_s);
    QCOMPARE(Server("SELECT string_agg(DISTINCT identifiant_bilan, ',') FROM measurement"),
             u"NEW-0"_s);
}

void TestPostgresStore::version1ServerThatCannotBeChangedKeepsRecordsWaiting() {
    MakeEarlierServer(1, Numbered("OLD", 0));
    // A bench's role that may add and read records, not change the tables.
    Sql(Admin(database_), "GRANT SELECT, INSERT ON bilans, schema_version TO plain_user");
    const std::unique_ptr<records::PostgresRecordStore> store = Store(Uri("plain_user", database_));
    QCOMPARE(store->Append(Numbered("NEW", 0)), "");
    QTRY_VERIFY_WITH_TIMEOUT(!store->Status().error.empty(), 60000);
    const QString error = QString::fromStdString(store->Status().error);
    QVERIFY2(error.contains(u"(schéma en version 1) n'a pas pu être mise à jour en version 3"_s),
             qPrintable(error));
    QCOMPARE(store->Status().waiting, 1u);
    QCOMPARE(Sql(Admin(database_), "SELECT max(version) FROM schema_version"), u"1"_s);
    QCOMPARE(Sql(Admin(database_), "SELECT count(*) FROM bilans"), u"1"_s);

    // Once an administrator has brought the server up to date, it goes.
    QCOMPARE(Server(records::postgres::ServerMigrations()[1].sql +
                    records::postgres::ServerMigrations()[2].sql +
                    "GRANT SELECT, INSERT ON measurement, acquittements TO plain_user;"),
             QString());
    store->RetryNow();
    QVERIFY2(store->WaitUntilSent(60s), store->Status().error.c_str());
    QCOMPARE(Sql(Admin(database_), "SELECT count(*) FROM measurement"), u"3"_s);
}

void TestPostgresStore::acknowledgementReachesTheServerAfterItsRecord_data() {
    QTest::addColumn<bool>("recordSentFirst");
    QTest::addColumn<bool>("serverAway");
    QTest::addColumn<bool>("restarted"); // the program closed while the server is away
    QTest::newRow("server there") << false << false << false;
    QTest::newRow("server away, record waiting with it") << false << true << false;
    QTest::newRow("server away, record sent before, restarted") << true << true << true;
}

void TestPostgresStore::acknowledgementReachesTheServerAfterItsRecord() {
    QFETCH(bool, recordSentFirst);
    QFETCH(bool, serverAway);
    QFETCH(bool, restarted);
    std::unique_ptr<records::PostgresRecordStore> store = Store(Admin(database_));
    QVERIFY2(store->WaitUntilSent(60s), store->Status().error.c_str());
    records::CheckRecord failed = Numbered("ACK", 0);
    if (recordSentFirst) {
        QCOMPARE(store->Append(failed), "");
        QVERIFY2(store->WaitUntilSent(60s), store->Status().error.c_str());
    }
    if (serverAway)
        QVERIFY(RunCluster("pause"));
    if (!recordSentFirst)
        QCOMPARE(store->Append(failed), "");
    QCOMPARE(store->Acknowledge({"ACK-0", "2026-03-09", "14:06:30", "hélène"}), "");
    // The first one stands; another is no error.
    QCOMPARE(store->Acknowledge({"ACK-0", "2026-03-09", "14:09:00", "luc"}), "");
    failed.acknowledgedAt = "2026-03-09 14:06:30";
    failed.acknowledgedBy = "hélène";
    if (serverAway) {
        QTRY_VERIFY_WITH_TIMEOUT(!store->Status().error.empty(), 60000);
        QCOMPARE(QueuedAcknowledgements(), 1u);
        // Records only: an acknowledgement is no record.
        QCOMPARE(store->Status().waiting, recordSentFirst ? 0u : 1u);
        // A record waiting with its acknowledgement is read with it.
        if (!recordSentFirst)
            QCOMPARE(store->SerialNumber("ACK").records, std::vector<records::CheckRecord>{failed});
        if (restarted)
            store.reset();
        QVERIFY(RunCluster("resume"));
        if (restarted)
            store = Store(Admin(database_));
        else
            store->RetryNow();
    }
    QVERIFY2(store->WaitUntilSent(60s), store->Status().error.c_str());
    QCOMPARE(Server("SELECT string_agg(identifiant_bilan || ' ' || date || ' ' || heure || ' ' || "
                    "operateur, ', ') FROM acquittements"),
             u"ACK-0 2026-03-09 14:06:30 hélène"_s);
    QCOMPARE(store->SerialNumber("ACK").records, std::vector<records::CheckRecord>{failed});
    QCOMPARE(store->Recent(1).records, std::vector<records::CheckRecord>{failed});
    QCOMPARE(QueuedAcknowledgements(), 0u);
    QCOMPARE(store->Status().error, "");
}

void TestPostgresStore::queuedAcknowledgementComesWithTheRecordReadFromTheServer() {
    const std::unique_ptr<records::PostgresRecordStore> store = Store(Admin(database_));
    QCOMPARE(store->Append(Numbered("SHARED", 0)), "");
    QVERIFY2(store->WaitUntilSent(60s), store->Status().error.c_str());
    // Another program on the same folder acknowledges it; this store's
    // sender, idle, has not sent it yet.
    {
        records::BenchDatabase other(PathOf(logFolder_->path()) / records::DatabaseFileName);
        bool queued = false;
        QCOMPARE(other.Acknowledge(records::RecordTable::ServerQueue,
                                   {"SHARED-0", "2026-03-09", "14:06:30", "inès"}, queued),
                 "");
    }
    const records::RecordQuery read = store->SerialNumber("SHARED");
    QCOMPARE(read.error, "");
    QCOMPARE(read.records.size(), 1u);
    QCOMPARE(read.records.front().acknowledgedBy, "inès");
    QCOMPARE(Server("SELECT count(*) FROM acquittements"), u"0"_s);
    store->RetryNow();
    QTRY_COMPARE_WITH_TIMEOUT(Server("SELECT operateur FROM acquittements"), u"inès"_s, 60000);
}

void TestPostgresStore::acknowledgementOfACheckTheServerHasNotIsDropped() {
    const std::unique_ptr<records::PostgresRecordStore> store = Store(Admin(database_));
    // The bench cannot tell without the server: taken, then dropped by it.
    QCOMPARE(store->Acknowledge({"absent", "2026-03-09", "14:06:30", "luc"}), "");
    QTRY_VERIFY2_WITH_TIMEOUT(
        QString::fromStdString(store->Status().error)
            .contains(u"Acquittement non envoyé : aucun bilan absent dans la base des bilans"_s),
        store->Status().error.c_str(), 60000);
    QVERIFY(store->WaitUntilSent(60s));
    QCOMPARE(QueuedAcknowledgements(), 0u);
    QCOMPARE(Server("SELECT count(*) FROM acquittements"), u"0"_s);
    // The next record sent clears it.
    QCOMPARE(store->Append(Numbered("NEXT", 0)), "");
    QVERIFY2(store->WaitUntilSent(60s), store->Status().error.c_str());
    QCOMPARE(store->Status().error, "");
}

void TestPostgresStore::twoProcessesAtOnceAllArriveOnce_data() {
    QTest::addColumn<int>("earlierVersion"); // 0: no schema yet
    QTest::newRow("new server") << 0;
    QTest::newRow("version 1 server") << 1;
    QTest::newRow("version 2 server") << 2;
}

void TestPostgresStore::twoProcessesAtOnceAllArriveOnce() {
    QFETCH(int, earlierVersion);
    for (int step = 0; step < earlierVersion; ++step)
        QCOMPARE(Server(records::postgres::ServerMigrations()[static_cast<std::size_t>(step)].sql),
                 QString());
    const int each = 300;
    // Both benches make the schema, share one log folder and so one queue.
    std::vector<std::unique_ptr<QProcess>> benches;
    for (const char* prefix : {"A", "B"}) {
        auto bench = std::make_unique<QProcess>();
        bench->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bench->start(QStringLiteral(QUALVEN_RECORD_WRITER),
                     {QString::fromStdString(Admin(database_)), logFolder_->path(),
                      QString::fromLatin1(prefix), QString::number(each)});
        benches.push_back(std::move(bench));
    }
    for (const std::unique_ptr<QProcess>& bench : benches) {
        QVERIFY(bench->waitForFinished(180000));
        QCOMPARE(bench->exitCode(), 0);
    }
    QCOMPARE(Sql(Admin(database_), "SELECT count(*) FROM bilans"), QString::number(2 * each));
    QCOMPARE(Sql(Admin(database_), "SELECT count(DISTINCT identifiant) FROM bilans"),
             QString::number(2 * each));
    // Made or migrated once, whichever bench came first.
    QCOMPARE(Sql(Admin(database_), "SELECT string_agg(version::text, ',' ORDER BY version) FROM "
                                   "schema_version"),
             u"1,2,3"_s);
    QCOMPARE(Sql(Admin(database_), "SELECT count(*) FROM measurement"),
             QString::number(2 * each * static_cast<int>(SampleRecord().measurements.size())));
    for (const char* prefix : {"A", "B"})
        QCOMPARE(Sql(Admin(database_), "SELECT count(*) FROM bilans WHERE numero_serie = '" +
                                           std::string(prefix) + "'"),
                 QString::number(each));
    QCOMPARE(QueuedRecords(), 0u);
}

void TestPostgresStore::serverStoppedMidRunLosesNothing() {
    const std::unique_ptr<records::PostgresRecordStore> store = Store(Admin(database_));
    const int total = 45;
    QElapsedTimer appending;
    qint64 longestAppendMs = 0;
    for (int i = 0; i < total; ++i) {
        if (i == 15) {
            QVERIFY(store->WaitUntilSent(60s));
            QVERIFY(RunCluster("pause"));
        }
        if (i == 30) {
            // Records were kept, and the operator is told why.
            QTRY_VERIFY_WITH_TIMEOUT(store->Status().waiting == 15, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(!store->Status().error.empty(), 60000);
            QVERIFY(RunCluster("resume"));
        }
        appending.start();
        QCOMPARE(store->Append(Numbered("RUN", i)), "");
        longestAppendMs = std::max(longestAppendMs, appending.elapsed());
    }
    store->RetryNow();
    QVERIFY2(store->WaitUntilSent(120s), store->Status().error.c_str());
    QCOMPARE(Sql(Admin(database_), "SELECT count(*) FROM bilans"), QString::number(total));
    QCOMPARE(store->Status().error, "");
    QCOMPARE(QueuedRecords(), 0u);
    // Only to catch a hang: an append waiting for the server would take at
    // least the connection timeout.
    QVERIFY2(longestAppendMs < 2000, qPrintable(QString::number(longestAppendMs)));
}

void TestPostgresStore::quittingKeepsWaitingRecordsForTheNextStart() {
    {
        const std::unique_ptr<records::PostgresRecordStore> store = Store(Admin(database_));
        QVERIFY(store->WaitUntilSent(60s));
        QVERIFY(RunCluster("pause"));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(store->Append(Numbered("QUIT", i)), "");
        QTRY_VERIFY_WITH_TIMEOUT(!store->Status().error.empty(), 60000);
        // Read while the server is away: the waiting records, with the reason.
        const records::RecordQuery waiting = store->SerialNumber("QUIT");
        QCOMPARE(waiting.records.size(), 5u);
        QVERIFY(!waiting.error.empty());
    }
    QCOMPARE(QueuedRecords(), 5u);
    QVERIFY(RunCluster("resume"));
    const std::unique_ptr<records::PostgresRecordStore> store = Store(Admin(database_));
    QVERIFY2(store->WaitUntilSent(60s), store->Status().error.c_str());
    QCOMPARE(Sql(Admin(database_), "SELECT count(*) FROM bilans"), u"5"_s);
    QCOMPARE(QueuedRecords(), 0u);
}

void TestPostgresStore::unusableServerQueuesWithAClearMessage_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("passFile"); // the ~/.pgpass line, empty for none
    QTest::addColumn<QString>("uri");      // empty for the cluster's, as user
    QTest::addColumn<QString>("message");  // a part of the text, empty when it works

    QTest::newRow("wrong password") << u"password_user"_s << u"*:*:*:password_user:faux"_s
                                    << QString() << u"password authentication failed"_s;
    QTest::newRow("right password from the password file")
        << u"password_user"_s << u"*:*:*:password_user:juste"_s << QString() << QString();
    QTest::newRow("unreachable host")
        << QString() << QString() << u"postgresql://127.0.0.1:9/qualite"_s
        << u"Base des bilans injoignable"_s;
    QTest::newRow("no schema and no right to make it")
        << u"plain_user"_s << QString() << QString() << u"n'a pas pu y être créée"_s;
}

void TestPostgresStore::unusableServerQueuesWithAClearMessage() {
    QFETCH(QString, user);
    QFETCH(QString, passFile);
    QFETCH(QString, uri);
    QFETCH(QString, message);
    QTemporaryDir home;
    if (!passFile.isEmpty()) {
        QFile file(home.filePath(u"pgpass"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(passFile.toUtf8() + '\n');
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.close();
        qputenv("PGPASSFILE", file.fileName().toLocal8Bit());
    }
    const std::string location =
        uri.isEmpty() ? Uri(user.toStdString(), database_) : uri.toStdString();
    const std::unique_ptr<records::PostgresRecordStore> store = Store(location);
    QCOMPARE(store->Append(Numbered("Q", 1)), "");
    QCOMPARE(store->Append(Numbered("Q", 2)), "");
    if (message.isEmpty()) {
        QVERIFY2(store->WaitUntilSent(60s), store->Status().error.c_str());
        QCOMPARE(Sql(Admin(database_), "SELECT count(*) FROM bilans"), u"2"_s);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromStdString(store->Status().error).contains(message),
                                 60000);
        QCOMPARE(store->Status().waiting, 2u);
        QCOMPARE(QueuedRecords(), 2u);
        QVERIFY(!QString::fromStdString(store->Status().error).contains(u"juste"_s));
    }
    qunsetenv("PGPASSFILE");
}

void TestPostgresStore::newerServerSchemaIsNotWrittenTo() {
    {
        const std::unique_ptr<records::PostgresRecordStore> first = Store(Admin(database_));
        QVERIFY2(first->WaitUntilSent(60s), first->Status().error.c_str());
    }
    QCOMPARE(Sql(Admin(database_), "INSERT INTO schema_version (version) VALUES (4)"), QString());
    const std::unique_ptr<records::PostgresRecordStore> store = Store(Admin(database_));
    QCOMPARE(store->Append(Numbered("NEW", 0)), "");
    QTRY_VERIFY_WITH_TIMEOUT(!store->Status().error.empty(), 60000);
    const QString error = QString::fromStdString(store->Status().error);
    QVERIFY2(error.contains(u"schéma en version 4 sur le serveur, plus récent que celui de ce "
                            "programme (3) ; mettez le programme à jour"_s),
             qPrintable(error));
    QCOMPARE(store->Status().waiting, 1u);
    QCOMPARE(Sql(Admin(database_), "SELECT count(*) FROM bilans"), u"0"_s);

    // Once the server is back to a schema this program knows, the record goes.
    QCOMPARE(Sql(Admin(database_), "DELETE FROM schema_version WHERE version = 4"), QString());
    store->RetryNow();
    QVERIFY2(store->WaitUntilSent(60s), store->Status().error.c_str());
    QCOMPARE(Sql(Admin(database_), "SELECT count(*) FROM bilans"), u"1"_s);
}

void TestPostgresStore::queueThatCannotBeWrittenFailsTheAppend() {
    // A folder where the bench's database should be: nowhere to keep a record.
    QVERIFY(QDir(logFolder_->path()).mkdir(QString::fromLatin1(records::DatabaseFileName)));
    const std::unique_ptr<records::PostgresRecordStore> store = Store(Admin(database_));
    const std::string refused = store->Append(Numbered("DIR", 0));
    QVERIFY2(QString::fromStdString(refused).startsWith(u"Bilan non enregistré"_s),
             refused.c_str());
    QVERIFY(QString::fromStdString(store->Status().error).contains(u"dossier"_s));
    QCOMPARE(store->Status().waiting, 0u);

    QVERIFY(QDir(logFolder_->path()).rmdir(QString::fromLatin1(records::DatabaseFileName)));
    QCOMPARE(store->Append(Numbered("DIR", 1)), "");
    QVERIFY2(store->WaitUntilSent(60s), store->Status().error.c_str());
    QCOMPARE(Sql(Admin(database_), "SELECT string_agg(identifiant, ',') FROM bilans"), u"DIR-1"_s);
}

void TestPostgresStore::earlierQueueFileIsTakenOverOnce() {
    const std::filesystem::path queueFile = PathOf(logFolder_->path()) / records::QueueFileName;
    const std::vector<records::CheckRecord> waiting = {Numbered("OLD", 0), Numbered("OLD", 1),
                                                       Numbered("OLD", 2)};
    QCOMPARE(records::AppendRecords(queueFile, waiting), "");
    QFile original(logFolder_->filePath(u"bilan-attente.csv"_s));
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();

    for (int start = 0; start < 2; ++start) {
        const std::unique_ptr<records::PostgresRecordStore> store = Store(Admin(database_));
        QVERIFY2(store->WaitUntilSent(60s), store->Status().error.c_str());
        QCOMPARE(store->Status().error, "");
    }
    QCOMPARE(Sql(Admin(database_), "SELECT string_agg(identifiant, ',' ORDER BY identifiant) "
                                   "FROM bilans"),
             u"OLD-0,OLD-1,OLD-2"_s);
    QVERIFY(!std::filesystem::exists(queueFile));
    // Renamed aside, as it was.
    const QStringList aside =
        QDir(logFolder_->path()).entryList({u"bilan-attente-repris-*.csv"_s}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(logFolder_->filePath(aside.front()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), bytes);
    QCOMPARE(QueuedRecords(), 0u);
}

QTEST_GUILESS_MAIN(TestPostgresStore)
#include "tst_postgres_store.moc"
