#pragma once

#include "frames/frame_splitter.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace checktest {

inline QByteArray Capture(const QString& name) {
    QFile file(QStringLiteral(QUALVEN_FIXTURES_DIR) + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The frames the program cuts from a stream, fed in chunks of at most
// 1024 bytes as the serial line hands them out.
inline std::vector<std::string> CutFrames(const QByteArray& stream) {
    frames::FrameSplitter splitter;
    splitter.SetStartString("\x02");
    splitter.SetStopString("\r\x03");
    std::vector<std::string> frames;
    splitter.SetOnPacket([&frames](std::string_view frame) { frames.emplace_back(frame); });
    for (qsizetype at = 0; at < stream.size(); at += 1024) {
        const QByteArray chunk = stream.mid(at, 1024);
        splitter.HandleChunk(
            std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())));
    }
    return frames;
}

} // namespace checktest
