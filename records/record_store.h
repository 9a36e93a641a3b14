#pragma once

#include "records/check_record.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Where the checks' records are kept, whatever keeps them: the bench's own
// database or a database server shared by several benches. The box check hands
// each record to a store; bench mode reads its history and day's counters
// back through the same store.
namespace records {

struct RecordQuery {
    std::vector<CheckRecord> records;
    // The operator's text when the store could not be read in full; records
    // then hold what could be read (at least those waiting to be sent).
    std::string error;
};

struct StoreStatus {
    // Records kept on this bench that the store has not taken yet.
    std::size_t waiting = 0;
    // The operator's text of the last failure; empty once the store works.
    std::string error;
    // Records kept that a spreadsheet copy (bilan.csv, or mesures.csv for
    // their measurements) does not have yet, and the operator's text of why,
    // naming the file; each catches up by itself.
    std::size_t spreadsheetLate = 0;
    std::string spreadsheetError;
};

class RecordStore {
public:
    virtual ~RecordStore() = default;

    // The store in the operator's words, for the help text and the window.
    virtual std::string Description() const = 0;
    // Where Append puts a record, in the operator's words: a store that sends
    // later must not let the check say the record is already on the server.
    virtual std::string AppendedTo() const { return Description(); }

    // Keeps the record. Never waits on the network: a record the store cannot
    // take at once waits on this bench's disk and is sent later, once.
    // Returns the operator's text when the record could not be kept at all,
    // empty otherwise.
    virtual std::string Append(const CheckRecord& record) = 0;

    // Keeps the confirmation that a failed check's box went to the reject
    // bin, with the same promises as Append; the records read back carry it.
    // Returns the operator's text when it could not be kept at all.
    virtual std::string Acknowledge(const Acknowledgement& acknowledgement) = 0;

    // The newest records first, at most count of them.
    virtual RecordQuery Recent(std::size_t count) = 0;
    // The records of one day ("yyyy-MM-dd"), oldest first.
    virtual RecordQuery Day(const std::string& date) = 0;
    // Every check of one box by its USB serial number, oldest first.
    virtual RecordQuery SerialNumber(const std::string& serialNumber) = 0;

    virtual StoreStatus Status() const = 0;
    // Called, from any thread, each time the status may have changed.
    virtual void SetStatusListener(std::function<void()> listener) = 0;
};

// "1 bilan", "12 bilans": a count of records in the operator's words.
std::string RecordCountText(std::size_t count);

// Helpers for the stores: the records matching a query, in its order.
std::vector<CheckRecord> NewestFirst(std::vector<CheckRecord> records, std::size_t count);
std::vector<CheckRecord> OfDay(std::vector<CheckRecord> records, const std::string& date);
std::vector<CheckRecord> OfSerialNumber(std::vector<CheckRecord> records,
                                        const std::string& serialNumber);

} // namespace records
