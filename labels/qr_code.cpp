/*
 * Turns a text into a grid of dark and light modules through libqrencode: EncodeQr turns away
 * empty and oversized input first, then copies the library's result into a QrCode that owns its
 * data.
 */
#include "labels/qr_code.h"

#include <cerrno>
#include <memory>
#include <qrencode.h>

namespace labels {

namespace {

// The size counts bytes, not letters: an "é" in UTF-8 counts as two.
std::string TooLong(const std::string& text) {
    return "code QR impossible : texte trop long (" + std::to_string(text.size()) + " octets)";
}

} // namespace

QrEncoding EncodeQr(const std::string& text) {
    QrEncoding result;
    if (text.empty()) {
        result.error = "code QR impossible : texte vide";
        return result;
    }
    // Far beyond any version's capacity, and more than an int counts.
    if (text.size() > 100000) {
        result.error = TooLong(text);
        return result;
    }
    // libqrencode tells its cause through errno: cleared here so that an older value cannot pass
    // for one, and saved right after the call, before another call can change it.
    errno = 0;
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    const int cause = errno;
    if (!code) {
        result.error = cause == ERANGE ? TooLong(text)
                                       : "code QR impossible : erreur de l'encodeur (errno " +
                                             std::to_string(cause) + ")";
        return result;
    }
    result.code.side = code->width;
    const auto modules =
        static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
    // A side of 21 gives 441 modules.
    result.code.dark.resize(modules);
    // libqrencode gives one byte per module; its lowest bit is the colour.
    for (std::size_t i = 0; i < modules; ++i) {
        result.code.dark[i] = (code->data[i] & 1U) != 0;
    }
    return result;
}

} // namespace labels
