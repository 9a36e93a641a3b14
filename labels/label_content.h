#pragma once

#include <string>

// What the label of a box that passed its check says. UTF-8 throughout.
namespace labels {

struct LabelContent {
    std::string serialNumber;
    std::string date;    // yyyy-MM-dd
    std::string time;    // HH:mm:ss
    std::string verdict; // "CONFORME"
    std::string operatorName;
    std::string checkId; // also the label's QR code, which leads back to the check's record
};

} // namespace labels
