#pragma once

#include <cstdint>
#include <string_view>

// The words of the meters' TIC output, shared by every layer: the modes, the
// meters a box routes, the frame delimiters and the line speeds.
namespace tic {

// The two ways a meter talks. Historique: 1200 bit/s, SP between the fields
// of a group. Standard: 9600 bit/s, HT. None where no mode is chosen or known.
enum class Mode { None, Historique, Standard };

// The meter that the box routes to the serial line; None when it routes none.
enum class Meter { None, Meter1, Meter2 };

inline constexpr char Stx = 0x02;
inline constexpr char Etx = 0x03;
inline constexpr char Eot = 0x04;
inline constexpr char Lf = 0x0A;
inline constexpr char Cr = 0x0D;

// A frame runs from STX through CR ETX.
inline constexpr std::string_view FrameStart = "\x02";
inline constexpr std::string_view FrameStop = "\r\x03";

inline constexpr std::int32_t HistoriqueBitsPerSecond = 1200;
inline constexpr std::int32_t StandardBitsPerSecond = 9600;

// The line speed of a mode; 0 for None.
constexpr std::int32_t BitsPerSecond(Mode mode) {
    switch (mode) {
    case Mode::Historique:
        return HistoriqueBitsPerSecond;
    case Mode::Standard:
        return StandardBitsPerSecond;
    case Mode::None:
        break;
    }
    return 0;
}

} // namespace tic
