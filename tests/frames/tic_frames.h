#pragma once

#include <QByteArray>
#include <QList>

// Every frame of a raw meter stream: from an STX through the first CR ETX
// after it, then from the next STX after that.
inline QList<QByteArray> CompleteFrames(const QByteArray& stream) {
    QList<QByteArray> frames;
    qsizetype start = stream.indexOf('\x02');
    while (start >= 0) {
        const qsizetype stop = stream.indexOf("\r\x03", start + 1);
        if (stop < 0) {
            break;
        }
        frames.append(stream.mid(start, stop + 2 - start));
        start = stream.indexOf('\x02', stop + 2);
    }
    return frames;
}
