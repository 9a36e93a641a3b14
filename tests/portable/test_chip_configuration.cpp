// The FT232R's EEPROM layout: decoding the images that chips hold, and the
// faults of a box's chip in the operator's words.
#include "adapter/chip_configuration.h"
#include "row_name.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace adapter;

namespace {

// Checks how chip memory images decode and which faults follow from them. The images come from
// typed-in hex digits, from the adapter's own encoder or from a plain fill. Each is decoded, and
// the result is compared field by field, as a mask of switchable pins, or as the list of fault
// texts. The image constants are shared between the test tables and are initialised from top to
// bottom at start-up, so a constant has to stand below the other constants it uses.
const std::string UsbBox = "Interface USB -> Compteur";
const std::string OneMeterBox = "Interface USB 1 TIC";

// Reads two digits at a time, so "1f03" gives 0x1f and 0x03. An odd last digit is dropped.
std::vector<std::uint8_t> Hex(const std::string& digits) {
    std::vector<std::uint8_t> bytes;
    // Adding 1 to the index, rather than taking 1 from the size, keeps the unsigned arithmetic
    // from wrapping on an empty string, which gives no bytes.
    for (std::size_t at = 0; at + 1 < digits.size(); at += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(at, 2), nullptr, 16)));
    return bytes;
}

// An FT232R as the chip maker ships it, dumped word by word: FTDI's strings,
// bus powered at 90 mA with remote wake-up, CBUS0 to CBUS4 as TXLED, RXLED,
// TXDEN, PWREN and SLEEP.
const std::vector<std::uint8_t> FactoryChip = Hex("0040030401600006a02d08000002980a"
                                                  "a220c212231005000a03460054004400"
                                                  "49002003460054003200330032005200"
                                                  "20005500530042002000550041005200"
                                                  "540012034100350058004b0033005200"
                                                  "4a005400020300000000000000000000"
                                                  "00000000000000000000000000000000"
                                                  "000000000000000000000000000096c4");

// Works on its own copy, so the shared image stays intact. The image must not be empty.
std::vector<std::uint8_t> WithBadChecksum(std::vector<std::uint8_t> image) {
    // Flipping the lowest bit changes the last byte whatever it holds, 0x40 to 0x41 for instance,
    // so the stored checksum no longer agrees with the rest.
    image.back() ^= 0x01;
    return image;
}

// Builds an image that differs from the normal box only in what the change sets. The parameter is
// a plain function pointer, so a lambda passed here cannot capture anything.
std::vector<std::uint8_t> BoxWith(void (*change)(Ft232rEepromContent&)) {
    Ft232rEepromContent content;
    content.description = UsbBox;
    content.serialNumber = "A5XK3RJT";
    // Runs after the description and serial number are set, so that a row can override these too;
    // the other fields keep the defaults of the structure.
    change(content);
    return Ft232rEepromImage(content);
}

// Encoded by the code under test, so decoding it is a round trip. The factory image is typed in
// instead, and would still show a mistake that encoder and decoder share.
const std::vector<std::uint8_t> CleanBox = BoxEepromImage(UsbBox, "A5XK3RJT");
// The parentheses matter: they ask for that many bytes of 0xFF, where braces would make a list of
// just two bytes.
const std::vector<std::uint8_t> Blank(Ft232rEepromBytes, 0xFF);
// Differs from the clean box in CBUS1 alone, so that a changed pin mask or fault can come from
// nothing else.
const std::vector<std::uint8_t> Cbus1Led =
    BoxWith([](Ft232rEepromContent& content) { content.cbus[1] = cbus::RxLed; });

// One image with what decoding must give. The fields from the manufacturer on are compared only
// for an image that is decoded and not blank; in the other rows they are mere fillers.
struct DecodeCase {
    const char* name;
    std::vector<std::uint8_t> image;
    bool decoded;
    bool blank;
    bool checksumValid;
    std::string manufacturer;
    std::string description;
    std::string serialNumber;
    std::array<std::uint8_t, CbusPins> cbus;
    bool selfPowered;
    int maxPowerMilliamps;
};

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, GivesWhatTheChipHolds) {
    const DecodeCase& row = GetParam();
    const ChipConfiguration chip = DecodeFt232rEeprom(row.image);
    EXPECT_EQ(chip.decoded, row.decoded);
    EXPECT_EQ(chip.blank, row.blank);
    EXPECT_EQ(chip.checksumValid, row.checksumValid);
    // An undecoded or blank image has no fields to compare. A bad checksum does not stop here:
    // such an image counts as decoded, and its fields must still be right.
    if (!row.decoded || row.blank)
        return;
    EXPECT_EQ(chip.vendorId, 0x0403);
    EXPECT_EQ(chip.productId, 0x6001);
    EXPECT_EQ(chip.manufacturer, row.manufacturer);
    EXPECT_EQ(chip.description, row.description);
    EXPECT_EQ(chip.serialNumber, row.serialNumber);
    EXPECT_EQ(chip.cbus, row.cbus);
    EXPECT_EQ(chip.selfPowered, row.selfPowered);
    EXPECT_EQ(chip.maxPowerMilliamps, row.maxPowerMilliamps);
}

// The first two pins differ from the factory row, the last three are the same. Written out here
// rather than taken from the encoder's defaults, so that a change to those defaults fails the
// rows.
constexpr std::array<std::uint8_t, CbusPins> BoxCbus = {cbus::IoMode, cbus::IoMode, cbus::TxDen,
                                                        cbus::PwrEn, cbus::Sleep};

// Row names must stay different once each character that is no letter or digit has become an
// underscore: "bad checksum" and "bad-checksum" would both be bad_checksum, which GoogleTest
// refuses.
INSTANTIATE_TEST_SUITE_P(
    Ft232rEeprom, Decoding,
    testing::Values(
        DecodeCase{"factory chip",
                   FactoryChip,
                   true,
                   false,
                   true,
                   "FTDI",
                   "FT232R USB UART",
                   "A5XK3RJT",
                   {cbus::TxLed, cbus::RxLed, cbus::TxDen, cbus::PwrEn, cbus::Sleep},
                   false,
                   90},
        DecodeCase{"box as programmed", CleanBox, true, false, true, "FTDI", UsbBox, "A5XK3RJT",
                   BoxCbus, false, 90},
        // The fields stay readable: the chip ignores them, the record need not.
        DecodeCase{"bad checksum", WithBadChecksum(CleanBox), true, false, false, "FTDI", UsbBox,
                   "A5XK3RJT", BoxCbus, false, 90},
        DecodeCase{"CBUS1 keeps its LED",
                   Cbus1Led,
                   true,
                   false,
                   true,
                   "FTDI",
                   UsbBox,
                   "A5XK3RJT",
                   {cbus::IoMode, cbus::RxLed, cbus::TxDen, cbus::PwrEn, cbus::Sleep},
                   false,
                   90},
        DecodeCase{"self powered, 500 mA, own strings", BoxWith([](Ft232rEepromContent& content) {
                       // Each value set here differs from the one in the box rows, so a field that
                       // the encoder or decoder leaves at its default is noticed.
                       content.manufacturer = "Qualven";
                       content.description = OneMeterBox;
                       content.selfPowered = true;
                       content.maxPowerMilliamps = 500;
                   }),
                   true, false, true, "Qualven", OneMeterBox, "A5XK3RJT", BoxCbus, true, 500},
        // The strings share 44 characters: what does not fit is cut, the
        // checksum and the CBUS settings stay whole.
        DecodeCase{"strings too long for the chip", BoxWith([](Ft232rEepromContent& content) {
                       // With the 4 characters of "FTDI", these 40 use up all 44, so nothing is
                       // left for the serial number, which is expected back empty although the
                       // helper set one.
                       content.description = std::string(40, 'd');
                   }),
                   true, false, true, "FTDI", std::string(40, 'd'), "", BoxCbus, false, 90},
        DecodeCase{"blank", Blank, true, true, false, "", "", "", {}, false, 0},
        DecodeCase{"an FT-X's size",
                   std::vector<std::uint8_t>(256, 0),
                   false,
                   false,
                   false,
                   "",
                   "",
                   "",
                   {},
                   false,
                   0},
        DecodeCase{"nothing read", {}, false, false, false, "", "", "", {}, false, 0}),
    RowName<DecodeCase>);

// Bit n of the mask stands for CBUSn, and is set when that pin is in I/O mode and the image is one
// the chip would use.
TEST(Ft232rEeprom, OnlyIoPinsFollowBitBang) {
    EXPECT_EQ(BitBangPins(DecodeFt232rEeprom(CleanBox)), 0b0011);
    // With CBUS1 on its LED function only bit 0 is left of the clean box's 0b0011.
    EXPECT_EQ(BitBangPins(DecodeFt232rEeprom(Cbus1Led)), 0b0001);
    EXPECT_EQ(BitBangPins(DecodeFt232rEeprom(FactoryChip)), 0);
    // The chip runs on its factory settings then, whatever the EEPROM says.
    EXPECT_EQ(BitBangPins(DecodeFt232rEeprom(Blank)), 0);
    // The same pin settings give 0b0011 when the checksum is right, so this result comes from the
    // checksum alone.
    EXPECT_EQ(BitBangPins(DecodeFt232rEeprom(WithBadChecksum(CleanBox))), 0);
}

TEST(Ft232rEeprom, CbusFunctionNames) {
    EXPECT_EQ(CbusFunctionName(cbus::IoMode), "E/S");
    EXPECT_EQ(CbusFunctionName(cbus::RxLed), "RXLED");
    EXPECT_EQ(CbusFunctionName(0x0C), "BB_RD");
    // A value without a name is shown as a question mark and its decimal number, so 0x0F gives
    // "?15".
    EXPECT_EQ(CbusFunctionName(0x0F), "?15");
}

// One image, the box it is checked as, and the change to the default expectations. The faults are
// the complete list, in the order in which they must be reported.
struct FaultCase {
    const char* name;
    std::vector<std::uint8_t> image;
    std::string boxDescription;
    int modelMeters;
    void (*expect)(ExpectedChipConfiguration&);
    std::vector<std::string> faults;
};

// Leaves the expectations at their defaults. Rows need it because the test calls the pointer
// without checking for null.
void AsToday(ExpectedChipConfiguration&) {}

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, NamedInTheOperatorsWords) {
    const FaultCase& row = GetParam();
    // Made anew for each row, so that one row's change to the expectations cannot reach the next.
    ExpectedChipConfiguration expected;
    row.expect(expected);
    std::vector<std::string> texts;
    for (const ChipFaultFound& found :
         ChipFaults(DecodeFt232rEeprom(row.image), expected, row.boxDescription, row.modelMeters))
        texts.push_back(found.text);
    // Compares number and order as well as wording. A blank chip must therefore give its one fault
    // and no CBUS faults beside it, and the factory chip its description before CBUS0 and CBUS1.
    EXPECT_EQ(texts, row.faults);
}

INSTANTIATE_TEST_SUITE_P(
    BoxChip, Faults,
    testing::Values(
        FaultCase{"clean box", CleanBox, UsbBox, 2, AsToday, {}},
        FaultCase{"blank", Blank, UsbBox, 2, AsToday, {"EEPROM vierge"}},
        FaultCase{"bad checksum",
                  WithBadChecksum(CleanBox),
                  UsbBox,
                  2,
                  AsToday,
                  {"somme de contrôle de l'EEPROM invalide"}},
        FaultCase{"bad checksum, not asked for",
                  WithBadChecksum(CleanBox),
                  UsbBox,
                  2,
                  [](ExpectedChipConfiguration& expected) { expected.checksum = false; },
                  {}},
        FaultCase{"CBUS1 not in I/O mode",
                  Cbus1Led,
                  UsbBox,
                  2,
                  AsToday,
                  {"CBUS1 n'est pas en mode E/S : le compteur 2 ne peut pas être choisi"}},
        // Nothing is behind meter 2's line on the one-meter model.
        FaultCase{"CBUS1 not in I/O mode, one-meter model",
                  BoxWith([](Ft232rEepromContent& content) {
                      // Set to match the one-meter box, so that no description fault hides whether
                      // the CBUS1 check was left out.
                      content.description = OneMeterBox;
                      content.cbus[1] = cbus::RxLed;
                  }),
                  OneMeterBox,
                  1,
                  AsToday,
                  {}},
        FaultCase{"CBUS0 not in I/O mode",
                  BoxWith([](Ft232rEepromContent& content) { content.cbus[0] = cbus::TxLed; }),
                  UsbBox,
                  2,
                  AsToday,
                  {"CBUS0 n'est pas en mode E/S : le compteur 1 ne peut pas être choisi"}},
        FaultCase{
            "description not the model's",
            BoxWith([](Ft232rEepromContent& content) { content.description = "FT232R USB UART"; }),
            UsbBox,
            2,
            AsToday,
            {"description USB « FT232R USB UART » au lieu de « Interface USB -> Compteur »"}},
        FaultCase{"description of a model the station does not take",
                  CleanBox,
                  UsbBox,
                  2,
                  [](ExpectedChipConfiguration& expected) {
                      // The box's own description is missing from this list, so the text offers
                      // the whole list, joined by "ou". In the rows with the default list it names
                      // only the box's own description.
                      expected.descriptions = {OneMeterBox, "Interface XBEE -> Compteur"};
                  },
                  {"description USB « Interface USB -> Compteur » au lieu de « Interface USB 1 "
                   "TIC » ou « Interface XBEE -> Compteur »"}},
        FaultCase{"serial number outside the pattern",
                  BoxEepromImage(UsbBox, "sim-0001"),
                  UsbBox,
                  2,
                  AsToday,
                  {"numéro de série « sim-0001 » hors du motif « [A-Z0-9]{8} »"}},
        FaultCase{"any serial number",
                  BoxEepromImage(UsbBox, ""),
                  UsbBox,
                  2,
                  [](ExpectedChipConfiguration& expected) { expected.serialPattern.clear(); },
                  {}},
        FaultCase{"factory chip",
                  FactoryChip,
                  UsbBox,
                  2,
                  AsToday,
                  {"description USB « FT232R USB UART » au lieu de « Interface USB -> Compteur »",
                   "CBUS0 n'est pas en mode E/S : le compteur 1 ne peut pas être choisi",
                   "CBUS1 n'est pas en mode E/S : le compteur 2 ne peut pas être choisi"}}),
    RowName<FaultCase>);

TEST(BoxChip, TodaysExpectationsByDefault) {
    const ExpectedChipConfiguration expected;
    // The defaults are compared as a vector of strings, so the order of the recognised
    // descriptions counts too.
    EXPECT_EQ(expected.descriptions,
              std::vector<std::string>(RecognisedInterfaceDescriptions.begin(),
                                       RecognisedInterfaceDescriptions.end()));
    EXPECT_TRUE(expected.cbus0Io && expected.cbus1Io && expected.checksum);
    EXPECT_TRUE(ValidSerialPattern(expected.serialPattern));
    // The bracket is left open, so this is no well-formed pattern and must be turned down.
    EXPECT_FALSE(ValidSerialPattern("[A-Z"));
}

} // namespace
