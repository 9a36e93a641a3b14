#pragma once

#include <optional>
#include <string>
#include <vector>

// One check of one box, as the record keeps it: written by the box check,
// read back by bench mode, stored as a CSV line or a database row alike.
namespace records {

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

    bool operator==(const CheckRecord&) const = default;
};

} // namespace records
