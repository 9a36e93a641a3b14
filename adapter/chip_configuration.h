#pragma once

#include "adapter/interface_detection.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

// The FT232R keeps its configuration in an internal EEPROM of 64 words of 16
// bits, read one word at a time, low byte first.
inline constexpr std::size_t Ft232rEepromWords = 64;
inline constexpr std::size_t Ft232rEepromBytes = 2 * Ft232rEepromWords;
inline constexpr std::size_t CbusPins = 5;

// What the EEPROM makes of a CBUS pin, in the chip's own numbering. Only a
// pin in IoMode follows the CBUS bit-bang mode; the others keep their
// function whatever the program sets.
namespace cbus {
inline constexpr std::uint8_t TxDen = 0x0;
inline constexpr std::uint8_t PwrEn = 0x1;
inline constexpr std::uint8_t RxLed = 0x2;
inline constexpr std::uint8_t TxLed = 0x3;
inline constexpr std::uint8_t Sleep = 0x5;
inline constexpr std::uint8_t IoMode = 0xA;
} // namespace cbus

// A chip's configuration as its EEPROM holds it.
struct ChipConfiguration {
    // Every byte 0xFF: an erased EEPROM.
    bool blank = false;
    // The image has an FT232R's size and was decoded; an image of any other
    // size is not, and every field below keeps its default.
    bool decoded = false;
    bool checksumValid = false;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string manufacturer;
    // The USB description (product string) the chip gives when plugged.
    std::string description;
    std::string serialNumber;
    std::array<std::uint8_t, CbusPins> cbus{};
    bool selfPowered = false;
    int maxPowerMilliamps = 0;
};

// The configuration in an image read from an FT232R. A chip whose EEPROM is
// blank or fails its checksum runs on its factory settings instead: the
// fields are then what the EEPROM holds, not what the chip does.
ChipConfiguration DecodeFt232rEeprom(const std::vector<std::uint8_t>& image);

// The checksum that the chip expects in the last word of an image of its
// size: every other word folded in from 0xAAAA, each fold rotated by a bit.
std::uint16_t Ft232rEepromChecksum(const std::vector<std::uint8_t>& image);

// The CBUS pins (bit 0 for CBUS0, up to CBUS3) that CBUS bit-bang drives on
// a chip of that configuration: none when the chip runs on its factory
// settings.
std::uint8_t BitBangPins(const ChipConfiguration& chip);

// "E/S" for I/O mode, else the name the chip maker's documents give the
// function ("TXLED", "PWREN"...); "?" and its number for a value the chip
// does not know.
std::string CbusFunctionName(std::uint8_t function);

// What an FT232R's EEPROM is programmed with.
struct Ft232rEepromContent {
    std::string manufacturer = "FTDI";
    std::string description;
    std::string serialNumber;
    std::array<std::uint8_t, CbusPins> cbus = {cbus::IoMode, cbus::IoMode, cbus::TxDen, cbus::PwrEn,
                                               cbus::Sleep};
    bool selfPowered = false;
    int maxPowerMilliamps = 90;
};

// The image that programming an FT232R with that content leaves in its
// EEPROM, laid out as the chip maker's tools and libftdi lay it: the strings
// as USB string descriptors from byte 0x18 on, the checksum last. Strings are
// ASCII; together they must fit in 44 characters.
std::vector<std::uint8_t> Ft232rEepromImage(const Ft232rEepromContent& content);

// The image of a box as the production line programs it: its description
// and serial number, CBUS0 and CBUS1 in I/O mode for the meters' switching.
std::vector<std::uint8_t> BoxEepromImage(const std::string& description,
                                         const std::string& serialNumber);

// What the chip of a box is expected to hold. Today's production values by
// default; a station profile may fill it otherwise.
struct ExpectedChipConfiguration {
    // The USB descriptions a box may carry; empty accepts any. The chip's
    // must also be the one the box was detected by.
    std::vector<std::string> descriptions = std::vector<std::string>(
        RecognisedInterfaceDescriptions.begin(), RecognisedInterfaceDescriptions.end());
    // CBUS0 routes meter 1, CBUS1 meter 2 (checked on a model with a meter 2).
    bool cbus0Io = true;
    bool cbus1Io = true;
    // ECMAScript regular expression that the whole serial number matches;
    // empty accepts any.
    std::string serialPattern = "[A-Z0-9]{8}";
    bool checksum = true;
    bool operator==(const ExpectedChipConfiguration&) const = default;
};

enum class ChipFault {
    Blank,
    Checksum,
    Description,
    Cbus0NotIo,
    Cbus1NotIo,
    SerialNumber,
};

struct ChipFaultFound {
    ChipFault fault = ChipFault::Blank;
    // The cause in the operator's words (UTF-8).
    std::string text;
};

// How the chip differs from the expected configuration, in the order the
// operator reads them; empty when it conforms. A blank EEPROM or one that
// fails its checksum is the only fault told: the chip ignores the rest.
// boxDescription is the description the box was detected by, modelMeters
// the number of meters of its model. The serial pattern must be valid
// (ValidSerialPattern).
std::vector<ChipFaultFound> ChipFaults(const ChipConfiguration& chip,
                                       const ExpectedChipConfiguration& expected,
                                       std::string_view boxDescription, int modelMeters);

// Whether the pattern is a regular expression that ChipFaults can use.
bool ValidSerialPattern(const std::string& pattern);

} // namespace adapter
