#pragma once

#include "records/check_record.h"
#include "records/record_csv.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

// A check of a two-meter box as the bench records it, judged by a station
// profile: a measurement with both limits, one inside the marginal band, one
// without limits, in the check's order (not the alphabet's).
inline records::CheckRecord SampleRecord() {
    records::CheckRecord record;
    record.id = "5f0c2a7e-3b1d-4c9a-8e2f-0a1b2c3d4e5f";
    record.date = "2026-03-09";
    record.time = "14:05:07";
    record.durationSeconds = 11.24;
    record.host = "banc-2";
    record.operatorName = "hélène";
    record.version = "1.21";
    record.launch = "fenêtre";
    record.options = "--meters 1,2 --mode auto --frames 3";
    record.model = "2 compteurs";
    record.interfaceDescription = "Interface USB 2 TIC";
    record.serialNumber = "00A907XK";
    record.port = "ttyUSB0";
    record.meter1 = {"Historique", "031328187235", 4, 1, "CONFORME", ""};
    record.meter2 = {"Standard", "021875123456", 3, 0, "CONFORME", ""};
    record.meterIdentity = "non vérifiée";
    record.verdict = "CONFORME";
    record.profile = "atelier-nord";
    record.profileHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    record.measurements = {
        {"Compteur 1", "premier_octet_ms", 412.5, "ms", 0.0, 1500.0, "conforme"},
        {"Compteur 1", "debit_octets_s", 121.75, "o/s", 120.0, std::nullopt, "limite"},
        {"Compteur 2", "trames", 3, "trames", std::nullopt, std::nullopt, "conforme"},
    };
    return record;
}

// A check's traceability, as a bench with a label scanner records it.
inline records::CheckRecord TracedRecord() {
    records::CheckRecord record = SampleRecord();
    record.id = "0b7e3c55-9d41-4f2a-b6c8-1e2f3a4b5c6d";
    record.verdict = "NON CONFORME";
    record.reason = "compteur 2 : aucune trame";
    record.meter2.result = "NON CONFORME";
    record.label = "0042-LOT 2026/117";
    record.lot = "0117";
    record.attempt = 3;
    record.quarantine = records::QuarantineText;
    record.benchCheck = records::BenchCheckText;
    return record;
}

// bilan.csv's columns up to and including lastColumn: an earlier version's
// ("raison" for version 1, "profil_empreinte" for version 2).
inline std::size_t ColumnsUpTo(std::string_view lastColumn) {
    const std::vector<std::string_view>& names = records::FieldNames();
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), lastColumn) -
                                    names.begin()) +
           1;
}

// The record as that version kept it: the later columns at their defaults.
inline records::CheckRecord AsVersionUpTo(records::CheckRecord record,
                                          std::string_view lastColumn) {
    std::vector<std::string> fields = records::FieldTexts(record);
    const records::CheckRecord blank;
    const std::vector<std::string> defaults = records::FieldTexts(blank);
    for (std::size_t i = ColumnsUpTo(lastColumn); i < fields.size(); ++i)
        fields[i] = defaults[i];
    records::CheckRecord earlier = *records::RecordOfFields(std::move(fields));
    earlier.measurements = std::move(record.measurements);
    earlier.acknowledgedAt = std::move(record.acknowledgedAt);
    earlier.acknowledgedBy = std::move(record.acknowledgedBy);
    return earlier;
}

inline std::string HeaderUpTo(std::string_view lastColumn) {
    const std::string& header = records::CsvHeader();
    const std::size_t end = header.find(";" + std::string(lastColumn) + ";");
    return end == std::string::npos ? header
                                    : header.substr(0, end + 1 + lastColumn.size()) + "\r\n";
}

// The record's line as that version wrote it.
inline std::string LineUpTo(const records::CheckRecord& record, std::string_view lastColumn) {
    const records::CheckRecord earlier = AsVersionUpTo(record, lastColumn);
    const std::vector<std::string> fields = records::FieldTexts(earlier);
    // The later columns hold their defaults, which are written bare.
    std::size_t tail = 0;
    for (std::size_t i = ColumnsUpTo(lastColumn); i < fields.size(); ++i)
        tail += 1 + fields[i].size();
    const std::string line = records::CsvLine(earlier);
    return line.substr(0, line.size() - 2 - tail) + "\r\n";
}

// The columns the earlier versions of bilan.csv ended with.
inline constexpr std::string_view Version1LastColumn = "raison";
inline constexpr std::string_view Version2LastColumn = "profil_empreinte";
