#pragma once

#include <optional>
#include <string>
#include <vector>

// One check of one box, as the record keeps it: written by the box check,
// read back by bench mode, stored as a CSV line or a database row alike.
namespace records {

inline constexpr char LabelNotRead[] = "étiquette non lue";
inline constexpr char QuarantineText[] = "À mettre en quarantaine";
inline constexpr char BenchCheckText[] = "vérification du banc";

struct MeterRecord {
    std::string mode, address; // address bare (no ="..." marking)
    int frames = 0, invalid = 0;
    std::string result, reason; // result: "CONFORME", "NON CONFORME", "non testé", "annulé"

    bool operator==(const MeterRecord&) const = default;
};

// One value measured by a step of the check, with the limits that judged it.
struct MeasurementRecord {
    std::string step; // the check step's name as the operator sees it, e.g. "Compteur 1"
    std::string name; // e.g. "premier_octet_ms", "debit_octets_s"
    double value = 0;
    std::string unit;                // e.g. "ms", "octets", "trames", "o/s"
    std::optional<double> low, high; // the limits that judged it; none when it has none
    std::string
        outcome; // "conforme", "limite" (passes, inside the marginal band) or "non conforme"

    bool operator==(const MeasurementRecord&) const = default;
};

struct CheckRecord {
    std::string id, date, time; // date "yyyy-MM-dd", time "HH:mm:ss"
    double durationSeconds = 0;
    std::string host, operatorName, version, launch, options, model, interfaceDescription,
        serialNumber, port;
    MeterRecord meter1, meter2;
    std::string meterIdentity, verdict, reason;
    // The station profile (the file of limits) that judged the check: its
    // name ("défaut" or the file's base name) and the SHA-256 of its content
    // in hex.
    std::string profile, profileHash;
    // In the check's order; at most one per step and name.
    std::vector<MeasurementRecord> measurements;
    // The box's label as scanned, LabelNotRead when none was, and the order
    // or lot number read from it (empty when it holds none).
    std::string label, lot;
    // Which check of this box (by its USB serial number) this is among those
    // that reached a verdict, 1 for the first; 0 when unknown (records made
    // before tries were counted, a box without a serial number).
    int attempt = 0;
    // QuarantineText once the box has failed as many checks as the profile
    // allows; empty otherwise.
    std::string quarantine;
    // BenchCheckText for the check of a reference box that proves the bench
    // itself; empty for a production box.
    std::string benchCheck;
    // When and by whom a failed box was confirmed put in the reject bin
    // ("yyyy-MM-dd HH:mm:ss"); empty until then. The confirmation comes after
    // the record is kept, so the stores keep it apart (RecordStore::Acknowledge)
    // and give it back with the record.
    std::string acknowledgedAt, acknowledgedBy;

    bool operator==(const CheckRecord&) const = default;
};

// The operator's confirmation that the box of a failed check went to the
// reject bin.
struct Acknowledgement {
    std::string checkId;
    std::string date, time; // "yyyy-MM-dd", "HH:mm:ss"
    std::string operatorName;

    bool operator==(const Acknowledgement&) const = default;
};

} // namespace records
