#pragma once

#include "records/check_record.h"
#include "records/record_csv.h"

#include <string>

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

// bilan.csv as the version before the station profile wrote it: the same
// columns but the last two (profil, profil_empreinte).
inline std::string PreviousVersionHeader() {
    const std::string& header = records::CsvHeader();
    return header.substr(0, header.find(";profil;")) + "\r\n";
}

inline std::string PreviousVersionLine(records::CheckRecord record) {
    record.profile.clear();
    record.profileHash.clear();
    const std::string line = records::CsvLine(record);
    return line.substr(0, line.size() - std::string(";;\r\n").size()) + "\r\n";
}
