#include "postgres_record_store.h"

#include "records/postgres_connection.h"
#include "records/record_file.h"

#include <QFile>
#include <QLockFile>
#include <QString>
#include <QUuid>
#include <condition_variable>
#include <deque>
#include <libpq-fe.h>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace records {

namespace {

// Another program sending the same queue holds its lock at most for one
// send, bounded by the connection and statement timeouts.
constexpr int QueueLockWaitMs = 200;

// Never throws, whatever the bytes of the folder's name.
QString QueuePath(const std::filesystem::path& file) {
#if defined(_WIN32)
    return QString::fromStdWString(file.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(file.native()));
#endif
}

std::string ParamIssue(const std::string& uri) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    if (options == nullptr) {
        std::string text = error != nullptr ? error : "mémoire insuffisante";
        PQfreemem(error);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return "adresse de la base des bilans illisible : " + text;
    }
    std::string issue;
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
    std::unordered_set<std::string> ids;
    for (const CheckRecord& record : present)
        ids.insert(record.id);
    std::erase_if(waiting, [&](const CheckRecord& record) { return ids.contains(record.id); });
    return waiting;
}

} // namespace

std::string CheckPostgresUri(const std::string& uri) {
    if (!uri.starts_with("postgresql://") && !uri.starts_with("postgres://"))
        return "adresse de la base des bilans non reconnue : « " + uri +
               " » (attendu : postgresql://utilisateur@hôte:port/base)";
    return ParamIssue(uri);
}

// The thread that moves records from memory to the queue file and from the
// queue file to the server.
class PostgresRecordStore::Sender {
public:
    explicit Sender(PostgresSettings settings)
        : settings_(std::move(settings))
        , lock_(QueuePath(settings_.queueFile) + QStringLiteral(".lock")) {
        // A lock left by a program that ended is taken over; a live one is
        // never stale however long it is held.
        lock_.setStaleLockTime(0);
        std::error_code ignored;
        std::filesystem::create_directory(settings_.queueFile.parent_path(), ignored);
        thread_ = std::thread([this] { Run(); });
    }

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

    const PostgresSettings& Settings() const { return settings_; }

    void Add(CheckRecord record) {
        {
            const std::lock_guard guard(mutex_);
            incoming_.push_back(std::move(record));
        }
        wake_.notify_all();
        Notify();
    }

    void RetryNow() {
        {
            const std::lock_guard guard(mutex_);
            retryNow_ = true;
        }
        wake_.notify_all();
    }

    StoreStatus Status() const {
        const std::lock_guard guard(mutex_);
        return {incoming_.size() + saving_.size() + unsaved_.size() + queued_, error_};
    }

    std::vector<CheckRecord> Waiting(bool& serverUnreachable, std::string& error) const {
        // The queue file is read as it stands: appends are single writes and
        // its removal follows the server's commit, so a record read from it
        // is at worst also found on the server (the caller drops such twins).
        // Memory first, the file after: a record leaves memory only once it
        // is in the file, so it is found in one or both, never in neither.
        std::vector<CheckRecord> waiting;
        {
            const std::lock_guard guard(mutex_);
            waiting.assign(unsaved_.begin(), unsaved_.end());
            waiting.insert(waiting.end(), saving_.begin(), saving_.end());
            waiting.insert(waiting.end(), incoming_.begin(), incoming_.end());
            serverUnreachable = !error_.empty();
            error = error_;
        }
        std::vector<CheckRecord> queued =
            std::move(ReadRecordFile(settings_.queueFile).parsed.records);
        waiting = WithoutThoseOf(std::move(waiting), queued);
        waiting.insert(waiting.begin(), std::make_move_iterator(queued.begin()),
                       std::make_move_iterator(queued.end()));
        return waiting;
    }

    void SetListener(std::function<void()> listener) {
        const std::lock_guard guard(mutex_);
        listener_ = std::move(listener);
    }

    bool WaitUntilSent(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] {
            return incoming_.empty() && unsaved_.empty() && queued_ == 0 && !busy_;
        });
    }

private:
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
            saving_.swap(incoming_);
            const bool stopping = stopping_;
            busy_ = true;
            lock.unlock();

            Save();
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
            if (stopping && incoming_.empty())
                break;
            const bool waiting = !unsaved_.empty() || queued_ > 0;
            const auto ready = [this] {
                return stopping_ || retryNow_ || !incoming_.empty();
            };
            if (waiting)
                wake_.wait_for(lock, settings_.retryInterval, ready);
            else
                wake_.wait(lock, ready);
            retryNow_ = false;
        }
    }

    // Writes the records to the queue file in one write; what cannot be
    // written stays in memory and is tried again.
    void Save() {
        // Only this thread changes saving_ and unsaved_: reading them needs
        // no lock, changing them does (other threads read them).
        std::vector<CheckRecord> toSave = unsaved_;
        toSave.insert(toSave.end(), saving_.begin(), saving_.end());
        if (toSave.empty())
            return;
        std::string error;
        if (lock_.tryLock(QueueLockWaitMs * 25)) {
            error = AppendRecords(settings_.queueFile, toSave);
            lock_.unlock();
        } else {
            error = "Bilans en attente : le fichier d'attente est verrouillé (" +
                    QueuePath(settings_.queueFile).toStdString() + ".lock)";
        }
        std::deque<CheckRecord> saved;
        std::vector<CheckRecord> savedBefore;
        const std::lock_guard guard(mutex_);
        saved.swap(saving_);
        if (error.empty()) {
            queued_ += toSave.size();
            savedBefore.swap(unsaved_);
        } else {
            unsaved_.swap(toSave);
            error_ = error;
        }
        // What was swapped out is freed after the lock is released.
    }

    // Sends the whole queue file in one transaction and empties it once the
    // server has committed. Returns false when the server could not be used.
    bool Send(bool evenWhenEmpty) {
        if (!lock_.tryLock(QueueLockWaitMs))
            return true; // another program is sending this queue right now
        RecordFileContents queue = ReadRecordFile(settings_.queueFile);
        std::string error = queue.error;
        bool sent = false;
        if (error.empty() && (evenWhenEmpty || !queue.parsed.records.empty())) {
            error = connection_.Open(settings_.uri, settings_.connectTimeoutSeconds);
            if (error.empty() && !queue.parsed.records.empty())
                error = connection_.Insert(queue.parsed.records);
            sent = error.empty();
        }
        if (sent && !queue.parsed.records.empty()) {
            std::error_code ignored;
            if (queue.parsed.skippedLines == 0)
                std::filesystem::remove(settings_.queueFile, ignored);
            else
                KeepUnreadable();
        }
        lock_.unlock();

        const std::lock_guard guard(mutex_);
        queued_ = sent ? 0 : queue.parsed.records.size();
        error_ = error;
        if (!error_.empty() && queued_ > 0)
            error_ += " ; " + std::to_string(queued_) + " bilan(s) en attente dans " +
                      QueuePath(settings_.queueFile).toStdString();
        return error.empty();
    }

    // Lines of the queue that could not be read (a disk fault) are kept
    // aside for a person to look at, never dropped.
    void KeepUnreadable() {
        const std::filesystem::path& file = settings_.queueFile;
        const std::string name = file.stem().string() + "-illisible-" +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() +
                                 file.extension().string();
        std::error_code ignored;
        std::filesystem::rename(file, file.parent_path() / name, ignored);
    }

    PostgresSettings settings_;
    QLockFile lock_;
    postgres::Connection connection_; // the sender thread's only

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable changed_;
    // A deque, so that a long run of appends never moves what it holds.
    std::deque<CheckRecord> incoming_; // handed over, not yet in the queue file
    std::deque<CheckRecord> saving_;   // being written to the queue file
    std::vector<CheckRecord> unsaved_; // the queue file could not take them
    std::size_t queued_ = 0;           // records in the queue file, as last known
    std::string error_;
    std::function<void()> listener_;
    bool stopping_ = false;
    bool retryNow_ = false;
    // True until the first round has read what waits from an earlier run.
    bool busy_ = true;
    std::thread thread_;
};

// Reads in the caller's thread, with a connection of their own.
class PostgresRecordStore::Reader {
public:
    std::string Read(const PostgresSettings& settings, const std::string& condition,
                     const std::vector<std::string>& params, std::vector<CheckRecord>& records) {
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
    : sender_(std::make_unique<Sender>(std::move(settings)))
    , reader_(std::make_unique<Reader>()) {}

PostgresRecordStore::~PostgresRecordStore() = default;

std::string PostgresRecordStore::Description() const {
    return "base PostgreSQL " + sender_->Settings().uri;
}

std::string PostgresRecordStore::AppendedTo() const {
    return "la file d'envoi vers " + Description();
}

std::string PostgresRecordStore::Append(const CheckRecord& record) {
    CheckRecord kept = record;
    if (kept.id.empty())
        kept.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    sender_->Add(std::move(kept));
    return {};
}

RecordQuery PostgresRecordStore::Query(
    const std::string& condition, const std::vector<std::string>& params,
    const std::function<std::vector<CheckRecord>(std::vector<CheckRecord>)>& pick) {
    bool unreachable = false;
    RecordQuery query;
    std::vector<CheckRecord> waiting = sender_->Waiting(unreachable, query.error);
    // While the sender finds the server unreachable, a read would only wait
    // for the same failure.
    if (!unreachable)
        query.error = reader_->Read(sender_->Settings(), condition, params, query.records);
    waiting = WithoutThoseOf(std::move(waiting), query.records);
    query.records.insert(query.records.end(), std::make_move_iterator(waiting.begin()),
                         std::make_move_iterator(waiting.end()));
    query.records = pick(std::move(query.records));
    return query;
}

RecordQuery PostgresRecordStore::Recent(std::size_t count) {
    return Query(
        "true ORDER BY date DESC, heure DESC, recu_le DESC LIMIT $1", {std::to_string(count)},
        [count](std::vector<CheckRecord> found) { return NewestFirst(std::move(found), count); });
}

RecordQuery PostgresRecordStore::Day(const std::string& date) {
    return Query("date = $1 ORDER BY heure, recu_le", {date},
                 [&date](std::vector<CheckRecord> found) { return OfDay(std::move(found), date); });
}

RecordQuery PostgresRecordStore::SerialNumber(const std::string& serialNumber) {
    return Query("numero_serie = $1 ORDER BY date, heure, recu_le", {serialNumber},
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

} // namespace records
