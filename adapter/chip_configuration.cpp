/*
 * Converts between the raw bytes of an FT232R's EEPROM and a readable configuration, and compares
 * that configuration with what a box should hold. Decoding and building share the address table
 * and the byte, string and checksum helpers, so a layout change must be made on both sides.
 * ChipFaults and BitBangPins work on the decoded result and depend on its blank and checksumValid
 * flags. ChipFaults also compiles the expected serial pattern, which ValidSerialPattern must have
 * accepted beforehand.
 */
#include "chip_configuration.h"

#include <algorithm>
#include <regex>

namespace adapter {

namespace {

// Byte addresses in an FT232R's EEPROM.
namespace at {
constexpr std::size_t EndpointSize = 0x01;
constexpr std::size_t VendorId = 0x02;
constexpr std::size_t ProductId = 0x04;
constexpr std::size_t Release = 0x06;
constexpr std::size_t Attributes = 0x08;
constexpr std::size_t MaxPower = 0x09;
constexpr std::size_t ChipOptions = 0x0A;
constexpr std::size_t UsbVersion = 0x0C;
constexpr std::size_t Manufacturer = 0x0E;
constexpr std::size_t Product = 0x10;
constexpr std::size_t Serial = 0x12;
// Two pins share each byte from here, so the five pins take 0x14 to 0x16.
constexpr std::size_t Cbus = 0x14;
constexpr std::size_t Strings = 0x18;
} // namespace at

constexpr std::uint8_t SelfPoweredBit = 0x40;
constexpr std::uint8_t BusAttributes = 0x80;
constexpr std::uint8_t UseSerialNumberBit = 0x08;
constexpr std::uint16_t ChecksumSeed = 0xAAAA;
constexpr std::uint8_t StringDescriptorType = 0x03;
// String offsets are kept with the top bit set: addresses wrap at the
// EEPROM's 128 bytes.
constexpr std::uint8_t OffsetFlag = 0x80;
// The size is a power of two, so the mask is 0x7F: it drops the offset flag and wraps in one step,
// turning 0x98 into 0x18.
constexpr std::size_t AddressMask = Ft232rEepromBytes - 1;
// The strings share the space between the fixed fields and the checksum
// with 3 bytes of legacy port name and plug-and-play fields.
constexpr std::size_t StringCharacters = 44;

std::uint16_t Word(const std::vector<std::uint8_t>& image, std::size_t address) {
    // The low byte comes first: 0x03 followed by 0x04 gives 0x0403.
    return static_cast<std::uint16_t>(image[address] | image[address + 1] << 8);
}

void PutWord(std::vector<std::uint8_t>& image, std::size_t address, std::uint16_t value) {
    image[address] = static_cast<std::uint8_t>(value & 0xFF);
    image[address + 1] = static_cast<std::uint8_t>(value >> 8);
}

void AppendUtf8(std::string& text, std::uint16_t unit) {
    if (unit < 0x80) {
        text += static_cast<char>(unit);
    } else if (unit < 0x800) {
        // Two bytes carry 5 and 6 bits of the unit: 0xE9 becomes 0xC3 0xA9.
        text += static_cast<char>(0xC0 | unit >> 6);
        text += static_cast<char>(0x80 | (unit & 0x3F));
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
        // Surrogates are not paired up, so a character outside the 16-bit range comes out as two
        // question marks.
        text += '?';
    } else {
        text += static_cast<char>(0xE0 | unit >> 12);
        text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (unit & 0x3F));
    }
}

// The string whose descriptor's offset and length are at pointer.
std::string StringAt(const std::vector<std::uint8_t>& image, std::size_t pointer) {
    const std::size_t offset = image[pointer] & AddressMask;
    const std::size_t length = image[pointer + 1];
    std::string text;
    // The first two bytes are the descriptor's own length and type. A length of 10 reads indexes
    // 2, 4, 6 and 8, so four characters; a length below 4 gives an empty string, and an odd last
    // byte is ignored.
    for (std::size_t index = 2; index + 1 < length; index += 2) {
        // Masking each address keeps the read inside a 128-byte image even when the stored offset
        // or length is wrong.
        const auto low = image[(offset + index) & AddressMask];
        const auto high = image[(offset + index + 1) & AddressMask];
        AppendUtf8(text, static_cast<std::uint16_t>(low | high << 8));
    }
    return text;
}

// Writes the string's descriptor at next and its place at pointer; next
// moves past it.
void PutString(std::vector<std::uint8_t>& image, std::size_t pointer, std::size_t& next,
               const std::string& text) {
    // The length counts the two header bytes and two bytes per character, so "FTDI" takes 10:
    // written at 0x98, it leaves next at 0xA2 for the following string.
    const auto length = static_cast<std::uint8_t>(2 + 2 * text.size());
    image[pointer] = static_cast<std::uint8_t>(next | OffsetFlag);
    image[pointer + 1] = length;
    image[next++ & AddressMask] = length;
    image[next++ & AddressMask] = StringDescriptorType;
    for (const char c : text) {
        image[next++ & AddressMask] = static_cast<std::uint8_t>(c);
        image[next++ & AddressMask] = 0;
    }
}

} // namespace

std::uint16_t Ft232rEepromChecksum(const std::vector<std::uint8_t>& image) {
    std::uint16_t checksum = ChecksumSeed;
    // The loop stops one word short, at word 62 of 0 to 63, because the last word holds the
    // checksum itself.
    for (std::size_t word = 0; word + 1 < image.size() / 2; ++word) {
        checksum ^= Word(image, 2 * word);
        // The bit shifted out at the top comes back as bit 0, and the cast drops what lies above
        // 16 bits: 0xAAAA becomes 0x5555.
        checksum = static_cast<std::uint16_t>(checksum << 1 | checksum >> 15);
    }
    return checksum;
}

ChipConfiguration DecodeFt232rEeprom(const std::vector<std::uint8_t>& image) {
    ChipConfiguration chip;
    // This is set before the size test, so an erased image of another size still counts as blank.
    // The emptiness test is needed because all_of is true for no bytes.
    chip.blank = !image.empty() && std::all_of(image.begin(), image.end(),
                                               [](std::uint8_t byte) { return byte == 0xFF; });
    // The fixed addresses below are read without further checks, so nothing may be decoded from an
    // image of another size.
    if (image.size() != Ft232rEepromBytes)
        return chip;
    chip.decoded = true;
    chip.checksumValid = Word(image, image.size() - 2) == Ft232rEepromChecksum(image);
    chip.vendorId = Word(image, at::VendorId);
    chip.productId = Word(image, at::ProductId);
    chip.selfPowered = (image[at::Attributes] & SelfPoweredBit) != 0;
    // The byte counts in steps of 2 mA: 45 means 90 mA.
    chip.maxPowerMilliamps = 2 * image[at::MaxPower];
    chip.manufacturer = StringAt(image, at::Manufacturer);
    chip.description = StringAt(image, at::Product);
    chip.serialNumber = StringAt(image, at::Serial);
    for (std::size_t pin = 0; pin < CbusPins; ++pin) {
        const std::uint8_t pair = image[at::Cbus + pin / 2];
        // Even pins sit in the low half of the byte and odd pins in the high half, so 0x10 at 0x15
        // means function 0 on CBUS2 and 1 on CBUS3.
        chip.cbus[pin] = pin % 2 == 0 ? pair & 0x0F : pair >> 4;
    }
    return chip;
}

std::uint8_t BitBangPins(const ChipConfiguration& chip) {
    if (!chip.decoded || chip.blank || !chip.checksumValid)
        return 0;
    std::uint8_t pins = 0;
    for (std::size_t pin = 0; pin < 4; ++pin) {
        // With CBUS0 and CBUS1 in I/O mode and the others not, the result is 0x03.
        if (chip.cbus[pin] == cbus::IoMode)
            pins = static_cast<std::uint8_t>(pins | 1U << pin);
    }
    return pins;
}

std::string CbusFunctionName(std::uint8_t function) {
    // The position is the function number, so the order is fixed: "E/S" must stay at index 10, the
    // value of cbus::IoMode. A value of 13 gives "?13".
    static constexpr std::array<std::string_view, 13> Names = {
        "TXDEN", "PWREN", "RXLED", "TXLED", "TXRXLED", "SLEEP", "CLK48",
        "CLK24", "CLK12", "CLK6",  "E/S",   "BB_WR",   "BB_RD",
    };
    if (function < Names.size())
        return std::string(Names[function]);
    return "?" + std::to_string(function);
}

std::vector<std::uint8_t> Ft232rEepromImage(const Ft232rEepromContent& content) {
    // Starting from zeros matters for the CBUS bytes, which are filled by OR, one half at a time.
    std::vector<std::uint8_t> image(Ft232rEepromBytes, 0);
    image[at::EndpointSize] = 0x40;
    PutWord(image, at::VendorId, 0x0403);
    PutWord(image, at::ProductId, 0x6001);
    PutWord(image, at::Release, 0x0600);
    image[at::Attributes] =
        static_cast<std::uint8_t>(BusAttributes | (content.selfPowered ? SelfPoweredBit : 0));
    image[at::MaxPower] = static_cast<std::uint8_t>(content.maxPowerMilliamps / 2);
    image[at::ChipOptions] = content.serialNumber.empty() ? 0 : UseSerialNumberBit;
    PutWord(image, at::UsbVersion, 0x0200);
    // Text that does not fit is cut, as no tool could program it whole.
    std::string manufacturer = content.manufacturer.substr(0, StringCharacters);
    // Each string gets what the earlier ones left, so the serial number is cut first: after "FTDI"
    // and a description of 35 characters, 5 remain for it. No subtraction can go below zero, as
    // each string was already cut to its share.
    std::string description = content.description.substr(0, StringCharacters - manufacturer.size());
    std::string serialNumber =
        content.serialNumber.substr(0, StringCharacters - manufacturer.size() - description.size());
    // The offset carries the flag from the start, and every write masks it off. The strings must
    // be written one after the other, since each starts where the last one ended.
    std::size_t next = at::Strings | OffsetFlag;
    PutString(image, at::Manufacturer, next, manufacturer);
    PutString(image, at::Product, next, description);
    PutString(image, at::Serial, next, serialNumber);
    image[next++ & AddressMask] = 0x02;
    image[next++ & AddressMask] = 0x03;
    image[next & AddressMask] = 0x00;
    for (std::size_t pin = 0; pin < CbusPins; ++pin) {
        std::uint8_t& pair = image[at::Cbus + pin / 2];
        // This is the reverse of the decoding: the shift is 0 for even pins and 4 for odd ones, so
        // 0xA on both CBUS0 and CBUS1 gives 0xAA.
        pair = static_cast<std::uint8_t>(pair | (content.cbus[pin] & 0x0F) << (pin % 2 * 4));
    }
    // This has to come last, because the checksum covers all the words written above.
    PutWord(image, image.size() - 2, Ft232rEepromChecksum(image));
    return image;
}

std::vector<std::uint8_t> BoxEepromImage(const std::string& description,
                                         const std::string& serialNumber) {
    Ft232rEepromContent content;
    content.description = description;
    content.serialNumber = serialNumber;
    return Ft232rEepromImage(content);
}

bool ValidSerialPattern(const std::string& pattern) {
    try {
        // Compiling is the whole test: std::regex throws on a malformed pattern. ChipFaults
        // compiles the same text without catching.
        const std::regex compiled(pattern);
        return true;
    } catch (const std::regex_error&) {
        return false;
    }
}

std::vector<ChipFaultFound> ChipFaults(const ChipConfiguration& chip,
                                       const ExpectedChipConfiguration& expected,
                                       std::string_view boxDescription, int modelMeters) {
    if (chip.blank)
        return {{ChipFault::Blank, "EEPROM vierge"}};
    // An image of the wrong size also ends here when the checksum is expected, since checksumValid
    // then keeps its default of false.
    if (expected.checksum && !chip.checksumValid)
        return {{ChipFault::Checksum, "somme de contrôle de l'EEPROM invalide"}};
    std::vector<ChipFaultFound> faults;
    const auto quoted = [](std::string_view text) {
        return "« " + std::string(text) + " »";
    };
    // At most one description fault is told: the accepted list is consulted only when the chip
    // agrees with the description the box was detected by.
    if (chip.description != boxDescription) {
        faults.push_back({ChipFault::Description, "description USB " + quoted(chip.description) +
                                                      " au lieu de " + quoted(boxDescription)});
    } else if (!expected.descriptions.empty() &&
               std::find(expected.descriptions.begin(), expected.descriptions.end(),
                         chip.description) == expected.descriptions.end()) {
        std::string accepted;
        for (const std::string& description : expected.descriptions)
            accepted += (accepted.empty() ? "" : " ou ") + quoted(description);
        faults.push_back({ChipFault::Description, "description USB " + quoted(chip.description) +
                                                      " au lieu de " + accepted});
    }
    if (expected.cbus0Io && chip.cbus[0] != cbus::IoMode)
        faults.push_back({ChipFault::Cbus0NotIo,
                          "CBUS0 n'est pas en mode E/S : le compteur 1 ne peut pas être choisi"});
    // On a model with one meter, CBUS1 may hold any function without a fault.
    if (expected.cbus1Io && modelMeters >= 2 && chip.cbus[1] != cbus::IoMode)
        faults.push_back({ChipFault::Cbus1NotIo,
                          "CBUS1 n'est pas en mode E/S : le compteur 2 ne peut pas être choisi"});
    // With the default pattern "AB12CD34" passes, while "AB12CD3" or an empty serial number is a
    // fault.
    if (!expected.serialPattern.empty() &&
        !std::regex_match(chip.serialNumber, std::regex(expected.serialPattern)))
        faults.push_back({ChipFault::SerialNumber, "numéro de série " + quoted(chip.serialNumber) +
                                                       " hors du motif " +
                                                       quoted(expected.serialPattern)});
    return faults;
}

} // namespace adapter
