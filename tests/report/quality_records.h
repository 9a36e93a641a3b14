#pragma once

// Two days of a small workshop whose quality figures are worked out by hand:
// boxes good at the first try, boxes retested, a box sent to quarantine,
// failures at several steps, a check of the bench itself (left out of every
// figure) and a check after the period.

#include "records/check_record.h"

#include <optional>
#include <string>
#include <vector>

namespace quality_sample {

inline constexpr char FirstDay[] = "2026-03-09";
inline constexpr char LastDay[] = "2026-03-10";

struct Check {
    const char* id;
    const char* date;
    const char* time;
    const char* bench;
    const char* operatorName;
    const char* serial;
    int attempt;
    const char* verdict;
    // The meter that failed (1 or 2), with its reason; 0 for none.
    int failedMeter;
    const char* meterReason;
    const char* reason;
    double firstByte;                  // Compteur 1, premier_octet_ms
    double rate;                       // Compteur 1, debit_octets_s
    std::optional<double> silentBytes; // Aucun compteur, octets
    bool quarantine;
    bool benchCheck;
};

// In no particular order: the stores order them.
inline const std::vector<Check>& Checks() {
    static const std::vector<Check> checks = {
        {"a1", "2026-03-09", "08:00:00", "banc-1", "Inès", "00A1", 1, "CONFORME", 0, "", "", 400,
         121, 0.0, false, false},
        {"b1", "2026-03-09", "08:10:00", "banc-1", "Inès", "00B2", 1, "NON CONFORME", 2,
         "aucune trame", "compteur 2 : aucune trame", 420, 122, std::nullopt, false, false},
        {"b2", "2026-03-09", "08:20:00", "banc-1", "Inès", "00B2", 2, "CONFORME", 0, "", "", 410,
         123, std::nullopt, false, false},
        // Both meters passed: the first failing measurement names the step.
        {"c1", "2026-03-09", "08:30:00", "banc-1", "Inès", "00C3", 1, "NON CONFORME", 0, "",
         "Compteur 1 : premier_octet_ms 1600 ms (max 1500)", 1600, 124, 5.0, false, false},
        {"c2", "2026-03-09", "08:40:00", "banc-1", "Inès", "00C3", 2, "NON CONFORME", 2,
         "aucune trame", "compteur 2 : aucune trame", 430, 125, std::nullopt, true, false},
        {"d1", "2026-03-09", "09:00:00", "banc-2", "Marc", "00D4", 1, "CONFORME", 0, "", "", 390,
         126, std::nullopt, false, false},
        {"ref", "2026-03-09", "07:50:00", "banc-1", "Inès", "REF01", 1, "NON CONFORME", 1,
         "aucun octet", "compteur 1 : aucun octet", 9999, 9999, 9999.0, false, true},
        {"e1", "2026-03-10", "08:00:00", "banc-1", "Inès", "00E5", 1, "NON CONFORME", 1,
         "aucun octet", "compteur 1 : aucun octet", 450, 127, std::nullopt, false, false},
        // Nothing failed but the record itself.
        {"f1", "2026-03-10", "08:10:00", "banc-1", "Inès", "00F6", 1, "NON CONFORME", 0, "",
         "bilan non enregistré", 400, 128, std::nullopt, false, false},
        // Box e's second try, at the other bench: it still counts where it began.
        {"e2", "2026-03-10", "08:20:00", "banc-2", "Marc", "00E5", 2, "CONFORME", 0, "", "", 440,
         129, std::nullopt, false, false},
        {"g1", "2026-03-10", "08:30:00", "banc-1", "Inès", "00G7", 1, "CONFORME", 0, "", "", 460,
         111, std::nullopt, false, false},
        {"h1", "2026-03-20", "08:00:00", "banc-1", "Inès", "00H8", 1, "NON CONFORME", 1,
         "aucun octet", "compteur 1 : aucun octet", 5000, 50, std::nullopt, false, false},
    };
    return checks;
}

// The check that comes last in the period, whose limits the report shows.
inline constexpr char LatestId[] = "g1";

inline records::CheckRecord RecordOf(const Check& check) {
    records::CheckRecord record;
    record.id = check.id;
    record.date = check.date;
    record.time = check.time;
    record.durationSeconds = 13.3;
    record.host = check.bench;
    record.operatorName = check.operatorName;
    record.version = "1.21";
    record.launch = "banc";
    record.options = "--meters 1,2";
    record.model = "2 compteurs";
    record.interfaceDescription = "Interface USB -> Compteur";
    record.serialNumber = check.serial;
    record.port = "ttyUSB0";
    record.meter1 = {"Historique", "031328187235", 3, 0, "CONFORME", ""};
    record.meter2 = {"Standard", "041876097236", 3, 0, "CONFORME", ""};
    if (check.failedMeter == 1)
        record.meter1 = {"Historique", "", 0, 0, "NON CONFORME", check.meterReason};
    if (check.failedMeter == 2)
        record.meter2 = {"Standard", "", 0, 0, "NON CONFORME", check.meterReason};
    record.meterIdentity = "vérifiée, conforme";
    record.verdict = check.verdict;
    record.reason = check.reason;
    record.profile = "atelier";
    record.profileHash = "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8";
    const bool latest = std::string(check.id) == LatestId;
    const bool after = std::string(check.date) > LastDay;
    const double firstByteHigh = latest ? 1000.0 : after ? 2000.0 : 1500.0;
    record.measurements = {
        {"Compteur 1", "premier_octet_ms", check.firstByte, "ms", 0.0, firstByteHigh,
         check.firstByte > firstByteHigh ? "non conforme" : "conforme"},
        {"Compteur 1", "debit_octets_s", check.rate, "o/s", 110.0, std::nullopt,
         check.rate < 115 ? "limite" : "conforme"},
    };
    if (check.silentBytes)
        record.measurements.push_back({"Aucun compteur", "octets", *check.silentBytes, "octets",
                                       std::nullopt, 0.0,
                                       *check.silentBytes > 0 ? "non conforme" : "conforme"});
    record.measurements.push_back(
        {"Puce", "lecture_ms", 20.0, "ms", std::nullopt, 100.0, "conforme"});
    record.label = std::string("0042-") + check.serial;
    record.lot = "0117";
    record.attempt = check.attempt;
    record.quarantine = check.quarantine ? records::QuarantineText : "";
    record.benchCheck = check.benchCheck ? records::BenchCheckText : "";
    return record;
}

inline std::vector<records::CheckRecord> Records() {
    std::vector<records::CheckRecord> all;
    for (const Check& check : Checks())
        all.push_back(RecordOf(check));
    return all;
}

} // namespace quality_sample
