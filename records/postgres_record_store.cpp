/*
 * Keeps check records by committing them first to a queue table in the bench's own database, then
 * copying them to a PostgreSQL server from a background thread. Append and Acknowledge write to
 * the queue and wake that thread, so neither waits for the network. Queries run in the caller's
 * thread over a second server connection and merge the server's rows with those still queued. The
 * Sender's mutex_ guards the counters, flags and error texts shared between threads, while
 * databaseMutex_ guards the store's own database handle. A queue file found at start is imported
 * before the thread begins.
 */
#include "postgres_record_store.h"

#include "frames/path_text.h"
#include "records/open_record_store.h"
#include "records/postgres_connection.h"
#include "records/record_file.h"

#include <QUuid>
#include <condition_variable>
#include <cstdint>
#include <libpq-fe.h>
#include <limits>
#include <thread>
#include <unordered_set>

namespace records {

namespace {

std::string ParamIssue(const std::string& uri) {
    char* error = nullptr;
    // On failure libpq returns null and may leave an allocated message in error, or null when
    // memory ran out. Both the message and the option list belong to the caller and are freed
    // below.
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    if (options == nullptr) {
        std::string text = error != nullptr ? error : "mémoire insuffisante";
        PQfreemem(error);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return "adresse de la base des bilans illisible : " + text;
    }
    std::string issue;
    // The end of the list is marked by an entry whose keyword is null.
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (std::string_view(option->keyword) == "password" && option->val != nullptr &&
            *option->val != '\0')
            issue = "l'adresse de la base des bilans ne doit pas contenir de mot de passe : "
                    "mettez-le dans ~/.pgpass (ou PGPASSWORD)";
    }
    PQconninfoFree(options);
    return issue;
}

std::vector<CheckRecord> WithoutThoseOf(std::vector<CheckRecord> waiting,
                                        const std::vector<CheckRecord>& present) {
    // Identifiers go into a set first, so each waiting record costs one lookup instead of a scan
    // of present. The order of the records that remain is unchanged.
    std::unordered_set<std::string> ids;
    for (const CheckRecord& record : present)
        ids.insert(record.id);
    std::erase_if(waiting, [&](const CheckRecord& record) { return ids.contains(record.id); });
    return waiting;
}

} // namespace

std::string CheckPostgresUri(const std::string& uri) {
    // The prefix is tested first because PQconninfoParse also accepts the "host=x dbname=y" form,
    // which would otherwise pass.
    if (!uri.starts_with("postgresql://") && !uri.starts_with("postgres://"))
        return "adresse de la base des bilans non reconnue : « " + uri +
               " » (attendu : postgresql://utilisateur@hôte:port/base)";
    return ParamIssue(uri);
}

// The thread that sends the queue table to the server, with a connection to
// the bench's database of its own.
class PostgresRecordStore::Sender {
public:
    Sender(PostgresSettings settings, std::size_t waiting, std::size_t waitingAcknowledgements)
        : settings_(std::move(settings))
        , queued_(waiting)
        , queuedAcknowledgements_(waitingAcknowledgements) {
        // Started in the constructor's body, once every member is initialised, because Run uses
        // them at once.
        thread_ = std::thread([this] { Run(); });
    }

    // Joining can last as long as a send in progress, plus the final round that Run may make.
    // stopping_ is set under the lock so that Run cannot miss it between testing its condition and
    // going to sleep.
    ~Sender() {
        {
            const std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    // A record was committed to the queue table.
    void Added() {
        {
            const std::lock_guard guard(mutex_);
            // A provisional count, replaced by the table's real one at the end of Send. If the
            // sender took the record before this call, queued_ goes from 0 to 1 although the table
            // is empty; the round that pending_ asks for then counts again and puts it back to 0.
            ++queued_;
            pending_ = true;
            // A record has just been committed locally, so an earlier local failure no longer
            // describes the present state.
            localError_.clear();
            dropped_.clear();
        }
        wake_.notify_all();
        Notify();
    }

    // An acknowledgement was committed to the queue table.
    void Acknowledged() {
        {
            const std::lock_guard guard(mutex_);
            ++queuedAcknowledgements_;
            pending_ = true;
            // dropped_ is kept here: it is cleared when a record is queued, not when an
            // acknowledgement is.
            localError_.clear();
        }
        wake_.notify_all();
        Notify();
    }

    // Why a record could not be queued, or the queue file not taken over.
    void SetLocalError(std::string error) {
        {
            const std::lock_guard guard(mutex_);
            localError_ = std::move(error);
        }
        Notify();
    }

    void RetryNow() {
        {
            const std::lock_guard guard(mutex_);
            // Set during a round, the flag survives until Run's next wait, which then ends at once
            // and gives another round.
            retryNow_ = true;
        }
        wake_.notify_all();
    }

    StoreStatus Status() const {
        const std::lock_guard guard(mutex_);
        StoreStatus status;
        status.waiting = queued_;
        // Joins the texts that are not empty, in this order: with dropped_ empty, localError_ "A"
        // and error_ "B", the result is "A ; B".
        for (const std::string* part : {&dropped_, &localError_, &error_}) {
            if (!part->empty())
                status.error += (status.error.empty() ? "" : " ; ") + *part;
        }
        return status;
    }

    // The sender's last failure: while it finds the server unreachable, a
    // read would only wait for the same failure.
    std::string SendError() const {
        const std::lock_guard guard(mutex_);
        return error_;
    }

    // Notify calls a copy of the listener outside the lock, so the previous listener may still be
    // running, or about to run, when this returns.
    void SetListener(std::function<void()> listener) {
        const std::lock_guard guard(mutex_);
        listener_ = std::move(listener);
    }

    // Returns false when the limit passes first. Zero counts alone are not enough: pending_ covers
    // a commit that the current round may have missed, and busy_ a round still under way.
    bool WaitUntilSent(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] {
            return !pending_ && queued_ == 0 && queuedAcknowledgements_ == 0 && !busy_;
        });
    }

private:
    // Must be called without mutex_, which it takes itself. The listener runs after the lock is
    // released, so it may call Status; it runs in whichever thread caused the change, the sender's
    // or the one that appended.
    void Notify() {
        std::function<void()> listener;
        {
            const std::lock_guard guard(mutex_);
            listener = listener_;
        }
        changed_.notify_all();
        if (listener)
            listener();
    }

    void Run() {
        std::unique_lock lock(mutex_);
        bool lastSendFailed = false;
        bool first = true;
        while (true) {
            // Cleared before the queue is read, not after: something committed during the send
            // sets it again, and the wait below then returns at once instead of leaving it for the
            // next retry.
            pending_ = false;
            // Read once per round, so that a stop asked for during a send still gets its own last
            // round before the loop ends.
            const bool stopping = stopping_;
            busy_ = true;
            lock.unlock();

            // On the way out, one last send only when the server answered
            // last time: quitting never waits on an unreachable server.
            if (!stopping || !lastSendFailed)
                lastSendFailed = !Send(first);
            first = false;

            lock.lock();
            busy_ = false;
            lock.unlock();
            Notify();
            lock.lock();
            if (stopping)
                break;
            const auto ready = [this] {
                return stopping_ || retryNow_ || pending_;
            };
            // With rows left, the wait ends after retryInterval at the latest, which is what
            // retries a failed send. With none left, it lasts until something is queued, RetryNow
            // is called or the sender is stopped.
            if (queued_ > 0 || queuedAcknowledgements_ > 0)
                wake_.wait_for(lock, settings_.retryInterval, ready);
            else
                wake_.wait(lock, ready);
            retryNow_ = false;
        }
    }

    // Sends the queue table in batches, each in one server transaction, and
    // removes each batch once the server has committed it; then the
    // acknowledgements whose record has been sent, the same way. Returns
    // false when the server or the database could not be used.
    bool Send(bool evenWhenEmpty) {
        constexpr std::size_t Batch = 500;
        // The handle is replaced when it failed to open or its file is no longer at its name. The
        // old one is released before the new one is opened.
        if (database_ == nullptr || !database_->OpenError().empty() ||
            !database_->StillAtItsName()) {
            database_.reset();
            database_ = std::make_unique<BenchDatabase>(settings_.database);
        }
        std::string error = database_->OpenError();
        bool counted = false;
        std::size_t left = 0;
        while (error.empty()) {
            std::vector<CheckRecord> records;
            error =
                database_->Select(RecordTable::ServerQueue,
                                  "1 ORDER BY arrivee LIMIT " + std::to_string(Batch), {}, records);
            // On the first round an empty queue goes on to Open, so that an unreachable server is
            // known before anything has to be sent.
            if (!error.empty() || (records.empty() && !evenWhenEmpty))
                break;
            error = connection_.Open(settings_.uri, settings_.connectTimeoutSeconds);
            if (!error.empty() || records.empty())
                break;
            if (error = connection_.Insert(records); !error.empty())
                break;
            std::vector<std::string> ids;
            ids.reserve(records.size());
            for (const CheckRecord& record : records)
                ids.push_back(record.id);
            // Not removed, they are sent again: the server keeps one row per
            // identifier.
            if (error = database_->Remove(RecordTable::ServerQueue, ids); !error.empty())
                break;
            // A short batch means the queue was emptied: 1200 records go as 500, 500 and 200. With
            // exactly 1000, a third read finds nothing and ends the loop above.
            if (records.size() < Batch)
                break;
        }
        std::vector<std::string> unknown;
        while (error.empty()) {
            std::vector<Acknowledgement> acknowledgements;
            error = database_->SendableAcknowledgements(Batch, acknowledgements);
            if (!error.empty() || acknowledgements.empty())
                break;
            error = connection_.Open(settings_.uri, settings_.connectTimeoutSeconds);
            if (!error.empty())
                break;
            // Its record sent, the server ought to have it: one it has not
            // (a server emptied or replaced since) would wait for ever, so
            // it is dropped and said so.
            if (error = connection_.InsertAcknowledgements(acknowledgements, unknown);
                !error.empty())
                break;
            // Includes the acknowledgements reported in unknown, so those leave the queue too.
            std::vector<std::string> ids;
            ids.reserve(acknowledgements.size());
            for (const Acknowledgement& acknowledgement : acknowledgements)
                ids.push_back(acknowledgement.checkId);
            if (error = database_->RemoveAcknowledgements(RecordTable::ServerQueue, ids);
                !error.empty())
                break;
            if (acknowledgements.size() < Batch)
                break;
        }
        std::size_t leftAcknowledgements = 0;
        // Counted even after a failure, since earlier batches may have left the queue. If either
        // count fails, both previous values are kept.
        if (database_->OpenError().empty())
            counted =
                database_->Count(RecordTable::ServerQueue, "1", {}, left).empty() &&
                database_->CountAcknowledgements(RecordTable::ServerQueue, leftAcknowledgements)
                    .empty();

        // Taken only now, so that Added and Status are never held up by the network or database
        // work above.
        const std::lock_guard guard(mutex_);
        if (counted) {
            queued_ = left;
            queuedAcknowledgements_ = leftAcknowledgements;
        }
        // Overwritten on each round, so a success clears the last failure. The counts added below
        // are those just refreshed, as in "... ; 3 bilan(s) en attente dans ...".
        error_ = error;
        if (!error_.empty() && queued_ > 0)
            error_ += " ; " + std::to_string(queued_) + " bilan(s) en attente dans " +
                      frames::PathText(settings_.database);
        if (!error_.empty() && queuedAcknowledgements_ > 0)
            error_ += " ; " + std::to_string(queuedAcknowledgements_) +
                      " acquittement(s) en attente dans " + frames::PathText(settings_.database);
        // Removed from the queue or not, they are refused again the same way.
        for (const std::string& id : unknown) {
            const std::string text =
                "Acquittement non envoyé : aucun bilan " + id + " dans la base des bilans";
            // The same refusal can come back on later rounds; searching for its whole text keeps
            // it from being listed twice.
            if (dropped_.find(text) == std::string::npos)
                dropped_ += (dropped_.empty() ? "" : " ; ") + text;
        }
        // Refused acknowledgements do not count as a failed send: the server did answer.
        return error.empty();
    }

    PostgresSettings settings_;
    postgres::Connection connection_;         // the sender thread's only
    std::unique_ptr<BenchDatabase> database_; // the sender thread's only

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable changed_;
    std::size_t queued_ = 0; // rows of the queue table, as last known
    std::size_t queuedAcknowledgements_ = 0;
    std::string error_;      // the last send's failure
    std::string localError_; // the last append's failure
    // The acknowledgements the server refused since the last record queued.
    std::string dropped_;
    std::function<void()> listener_;
    bool stopping_ = false;
    bool retryNow_ = false;
    bool pending_ = false; // a record was queued since the round began
    // True until the first round has sent what waits from an earlier run.
    bool busy_ = true;
    std::thread thread_;
};

// Reads in the caller's thread, with a connection of their own.
class PostgresRecordStore::Reader {
public:
    std::string Read(const PostgresSettings& settings, const std::string& condition,
                     const std::vector<std::string>& params, std::vector<CheckRecord>& records) {
        // Held for the whole read, because a connection serves one thread at a time; simultaneous
        // queries therefore go to the server one after the other.
        const std::lock_guard guard(mutex_);
        std::string error = connection_.Open(settings.uri, settings.connectTimeoutSeconds);
        if (error.empty())
            error = connection_.Select(condition, params, records);
        return error;
    }

private:
    std::mutex mutex_;
    postgres::Connection connection_;
};

PostgresRecordStore::PostgresRecordStore(PostgresSettings settings)
    : settings_(std::move(settings))
    , reader_(std::make_unique<Reader>()) {
    std::size_t waiting = 0;
    std::size_t waitingAcknowledgements = 0;
    std::string error;
    {
        const std::lock_guard guard(databaseMutex_);
        error = TakeOverQueueFile();
        if (Database().OpenError().empty()) {
            Database().Count(RecordTable::ServerQueue, "1", {}, waiting);
            Database().CountAcknowledgements(RecordTable::ServerQueue, waitingAcknowledgements);
        }
    }
    // Created last because its thread starts sending at once: records taken over from the file are
    // already in the table for the first round.
    sender_ = std::make_unique<Sender>(settings_, waiting, waitingAcknowledgements);
    if (!error.empty())
        sender_->SetLocalError(std::move(error));
}

PostgresRecordStore::~PostgresRecordStore() = default;

// The caller must hold databaseMutex_. The reference is good until the next call, which may
// replace the object, and the database returned may still have an OpenError to check.
BenchDatabase& PostgresRecordStore::Database() {
    if (database_ == nullptr || !database_->OpenError().empty() || !database_->StillAtItsName()) {
        database_.reset();
        database_ = std::make_unique<BenchDatabase>(settings_.database);
    }
    return *database_;
}

std::string PostgresRecordStore::TakeOverQueueFile() {
    const std::filesystem::path file = settings_.database.parent_path() / QueueFileName;
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as a
    // file to take over.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error)))
        return {};
    if (!Database().OpenError().empty())
        return Database().OpenError();
    // The import comes before the move, so a failed one leaves the file in place to be tried again
    // at the next start.
    std::string taken =
        Database().Import(RecordTable::ServerQueue, {}, [&file](std::vector<CheckRecord>& records) {
            RecordFileContents contents = ReadRecordFile(file);
            records = std::move(contents.parsed.records);
            return contents.error;
        });
    if (!taken.empty())
        return "Bilans en attente dans " + frames::PathText(file) +
               " non repris dans la base du banc : " + taken;
    // Kept, lines that could not be read included, for a person to look at.
    if (std::string moved = MoveAside(file, "repris"); !moved.empty())
        return "Bilans en attente dans " + frames::PathText(file) +
               " repris dans la base du banc, mais " + moved;
    return {};
}

// Shows the address as configured, so a password in it would appear wherever this text does;
// ParamIssue refuses such an address.
std::string PostgresRecordStore::Description() const {
    return "base PostgreSQL " + settings_.uri;
}

std::string PostgresRecordStore::AppendedTo() const {
    return "la file d'envoi vers " + Description();
}

// Success means that the record is in the local queue, not that the server has it. A missing
// identifier is given before queuing, so that every resend carries the same one and the server can
// recognise it.
std::string PostgresRecordStore::Append(const CheckRecord& record) {
    CheckRecord kept = record;
    if (kept.id.empty())
        kept.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    std::string error;
    {
        const std::lock_guard guard(databaseMutex_);
        error = Database().Append(RecordTable::ServerQueue, {kept});
    }
    if (!error.empty()) {
        sender_->SetLocalError(error);
        return RecordNotSaved(error);
    }
    // Called after databaseMutex_ is released, since the listener runs in this thread and may
    // itself query the store.
    sender_->Added();
    return {};
}

RecordQuery PostgresRecordStore::Query(
    const std::string& condition, const std::vector<std::string>& params,
    const std::string& queueCondition, const std::vector<std::string>& queueParams,
    const std::function<std::vector<CheckRecord>(std::vector<CheckRecord>)>& pick) {
    RecordQuery query;
    std::vector<CheckRecord> waiting;
    {
        // The queue is read before the server. A record sent between the two reads then appears in
        // both and is reduced to one below; in the opposite order it could appear in neither. The
        // lock is released before the server read, so a slow server does not block Append.
        const std::lock_guard guard(databaseMutex_);
        query.error =
            Database().Select(RecordTable::ServerQueue, queueCondition, queueParams, waiting);
    }
    const std::string sendError = sender_->SendError();
    // After a failed send the server is not asked, and the queued records are returned with that
    // error.
    if (!sendError.empty()) {
        if (query.error.empty())
            query.error = sendError;
    } else if (std::string error = reader_->Read(settings_, condition, params, query.records);
               !error.empty()) {
        query.error = std::move(error);
    }
    if (!query.records.empty()) {
        // Sent while its acknowledgement still waits, a record carries it all the same.
        const std::lock_guard guard(databaseMutex_);
        if (std::string error =
                Database().LoadAcknowledgements(RecordTable::ServerQueue, query.records);
            !error.empty() && query.error.empty())
            query.error = std::move(error);
    }
    // When a record is in both places, the server's copy is the one kept.
    waiting = WithoutThoseOf(std::move(waiting), query.records);
    query.records.insert(query.records.end(), std::make_move_iterator(waiting.begin()),
                         std::make_move_iterator(waiting.end()));
    // Runs even when an error is set, so the caller gets whatever was found along with the reason
    // it may be incomplete.
    query.records = pick(std::move(query.records));
    return query;
}

RecordQuery PostgresRecordStore::Recent(std::size_t count) {
    // Capped at the largest signed 64-bit integer, the most that PostgreSQL's LIMIT accepts. Each
    // source may return count records, so for 50 up to 100 are merged before NewestFirst is given
    // the same limit.
    const std::string limit =
        std::to_string(std::min<std::uintmax_t>(count, std::numeric_limits<std::int64_t>::max()));
    return Query(
        "true ORDER BY date DESC, heure DESC, recu_le DESC LIMIT $1", {limit},
        "1 ORDER BY arrivee DESC LIMIT " + limit, {},
        [count](std::vector<CheckRecord> found) { return NewestFirst(std::move(found), count); });
}

RecordQuery PostgresRecordStore::Day(const std::string& date) {
    // The same condition is written twice because the server numbers its parameters $1 and the
    // bench's database ?1. Capturing date by reference is enough, as Query calls the function
    // before it returns.
    return Query("date = $1 ORDER BY heure, recu_le", {date}, "date = ?1", {date},
                 [&date](std::vector<CheckRecord> found) { return OfDay(std::move(found), date); });
}

RecordQuery PostgresRecordStore::SerialNumber(const std::string& serialNumber) {
    return Query("numero_serie = $1 ORDER BY date, heure, recu_le", {serialNumber},
                 "numero_serie = ?1", {serialNumber},
                 [&serialNumber](std::vector<CheckRecord> found) {
                     return OfSerialNumber(std::move(found), serialNumber);
                 });
}

StoreStatus PostgresRecordStore::Status() const {
    return sender_->Status();
}

void PostgresRecordStore::SetStatusListener(std::function<void()> listener) {
    sender_->SetListener(std::move(listener));
}

void PostgresRecordStore::RetryNow() {
    sender_->RetryNow();
}

bool PostgresRecordStore::WaitUntilSent(std::chrono::milliseconds limit) {
    return sender_->WaitUntilSent(limit);
}

std::string PostgresRecordStore::Acknowledge(const Acknowledgement& acknowledgement) {
    std::string error;
    bool queued = false;
    {
        const std::lock_guard guard(databaseMutex_);
        error = Database().Acknowledge(RecordTable::ServerQueue, acknowledgement, queued);
    }
    if (!error.empty()) {
        // The failure is both returned to the caller and kept for Status, where it stays until
        // something is queued successfully.
        sender_->SetLocalError(error);
        return AcknowledgementNotSaved(error);
    }
    sender_->Acknowledged();
    return {};
}

} // namespace records
