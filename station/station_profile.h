#pragma once

#include "adapter/chip_configuration.h"
#include "boxcheck/box_label.h"
#include "boxcheck/measurement.h"

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The station profile: what a station checks a box against (the models it
// knows, the frames asked, every limit with its marginal band, the chip's
// expected configuration), read from one TOML file or built in. Plain C++:
// the start-up reads it before anything of the check exists.
namespace station {

// A measured value's bounds and marginal band, and every limit of a meter's
// reading: the check's own types.
using ValueLimit = boxcheck::ValueLimit;
using MeterLimits = boxcheck::MeterLimits;
// What a box's label holds: the check's own type.
using LabelRule = boxcheck::LabelRule;
using LabelField = boxcheck::LabelField;

// A model of interface box, recognised by its USB description.
struct BoxModel {
    std::vector<std::string> usbDescriptions;
    // Meters behind the box: 1 or 2.
    int meters = 2;
    bool operator==(const BoxModel&) const = default;
};

// The time limit of reading a meter in one TIC mode, for the frames asked:
// start + frame × (frames + 1), the frame under way when the line opens
// counted. A meter whose frames came in less than margin before the limit is
// limite.
struct ModeTiming {
    std::chrono::milliseconds start{0};
    std::chrono::milliseconds frame{0};
    std::chrono::milliseconds margin{0};
    bool operator==(const ModeTiming&) const = default;
};

// What the chip's memory must hold, as the check compares it: the USB
// descriptions are those of every model of the profile.
using ExpectedChipConfiguration = adapter::ExpectedChipConfiguration;

struct StationProfile {
    std::vector<BoxModel> models;
    // Consecutive frames that must check for a meter to pass.
    int frames = 3;
    ModeTiming historique;
    ModeTiming standard;
    MeterLimits meter;
    // How long the line must stay silent with no meter routed, and the bytes
    // it may carry meanwhile.
    std::chrono::milliseconds silence{0};
    ValueLimit silenceBytes;
    // How long the chip takes a switching request.
    ValueLimit switchingMs;
    ExpectedChipConfiguration chip;
    // Checks failed by one box after which it goes to quarantine.
    int failuresBeforeQuarantine = 3;
    // What a box's label holds, and whether it must be scanned before its
    // check.
    LabelRule label;
    // The names that may sign in at the bench; any name when empty.
    std::vector<std::string> operators;
    // The USB serial numbers of the boxes known to be good that prove the
    // bench; with none, the bench is not proven.
    std::vector<std::string> referenceBoxes;
    // Hours after which a proven bench must be proven again; 0 for once a
    // shift.
    int benchCheckHours = 8;
    // A failed box's panel stays until the operator confirms that the box
    // went to the reject bin.
    bool rejectAcknowledgement = true;
    // The print queue of the labels of good boxes; none printed when empty.
    std::string labelPrinter;
    bool operator==(const StationProfile&) const = default;
};

// The profile that a station uses when none is given: the check as it always
// ran.
StationProfile DefaultStationProfile();

// Why a profile was refused: the key (dotted, "compteur.trames_lues.max";
// empty for a TOML syntax error), where in the text (1-based; 0 when
// unknown), and what is wrong, in French.
struct ProfileError {
    std::string key;
    int line = 0;
    int column = 0;
    std::string message;
    bool operator==(const ProfileError&) const = default;
};

// "FILE, ligne N, clé KEY : MESSAGE" for the operator.
std::string ProfileErrorText(const ProfileError& error, std::string_view source);

struct ProfileParse {
    // Set only when the whole text is valid: a refused text gives nothing.
    std::optional<StationProfile> profile;
    ProfileError error;
};

// Reads a profile's TOML text over the default profile: a key absent keeps
// its default (a bound of a limit too: "inf" or "-inf" takes it away), models
// given replace the default models. An unknown key, a value of the wrong type
// or out of range, a low above a high and a syntax error refuse the whole
// text.
ProfileParse ParseStationProfile(std::string_view text);

// The default profile as a TOML file, a French comment on each key; it reads
// back to DefaultStationProfile().
std::string ExampleProfileText();

} // namespace station
