#pragma once

#include <string>
#include <vector>

// The QR code of a text, as the squares to draw. Plain C++ over libqrencode.
namespace labels {

struct QrCode {
    int side = 0;                       // modules per side, without the quiet zone
    std::vector<bool> dark;             // side * side modules, row after row
    static constexpr int QuietZone = 4; // light modules needed on each side

    bool Dark(int column, int row) const {
        return dark[static_cast<std::size_t>(row) * static_cast<std::size_t>(side) +
                    static_cast<std::size_t>(column)];
    }
};

struct QrEncoding {
    QrCode code;
    std::string error; // the operator's text when the text cannot be encoded; empty on success
};

// Encodes the text's bytes as they are (8-bit mode, any byte, NUL included) at
// error correction level M, in the smallest version that holds them. Never
// throws.
QrEncoding EncodeQr(const std::string& text);

} // namespace labels
