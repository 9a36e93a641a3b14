#pragma once

#include <string>

// One check of one box, as the record keeps it: written by the box check,
// read back by bench mode, stored as a CSV line or a database row alike.
namespace records {

struct MeterRecord {
    std::string mode, address; // address bare (no ="..." marking)
    int frames = 0, invalid = 0;
    std::string result, reason; // result: "CONFORME", "NON CONFORME", "non testé", "annulé"

    bool operator==(const MeterRecord&) const = default;
};

struct CheckRecord {
    std::string id, date, time; // date "yyyy-MM-dd", time "HH:mm:ss"
    double durationSeconds = 0;
    std::string host, operatorName, version, launch, options, model, interfaceDescription,
        serialNumber, port;
    MeterRecord meter1, meter2;
    std::string meterIdentity, verdict, reason;

    bool operator==(const CheckRecord&) const = default;
};

} // namespace records
