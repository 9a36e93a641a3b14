/*
 * Checks recorded frame files without a window and reports each failing frame with its position.
 * VerifyFrameFiles passes the files one by one to VerifyFile, which feeds their bytes to a
 * splitter; the splitter's callbacks check each frame and keep the byte count. Totals run across
 * the files and give the summary line and the exit status.
 */
#include "frame_verification.h"

#include "checking/frame_checker.h"
#include "frames/frame_splitter.h"
#include "tic/tic.h"

#include <QFile>
#include <QString>
#include <string>
#include <string_view>

using namespace Qt::StringLiterals;

namespace app {

namespace {

constexpr qint64 ReadBlock = qint64{64} * 1024;
constexpr qint64 DeliveryChunk = 1024;

void Print(std::FILE* stream, const QString& line) {
    std::fputs((line + u'\n').toUtf8().constData(), stream);
}

// "groupe 3 HCHC : somme de contrôle fausse", one item per problem.
QString Problems(const checking::FrameCheck& check) {
    // Group problems come first, then the two that concern the whole frame. A frame can have
    // several, so none of these tests excludes another.
    QStringList items;
    for (const checking::GroupProblem& problem : check.problems) {
        // The group index counts from 0 and the text from 1: index 2 prints as "groupe 3".
        QString item = u"groupe %1"_s.arg(problem.group + 1);
        if (!problem.label.empty()) {
            // Latin-1 gives one character for every byte, so a label damaged on the line still
            // prints.
            item += u' ' + QString::fromLatin1(problem.label.data(),
                                               static_cast<qsizetype>(problem.label.size()));
        }
        const std::string_view fault = checking::FaultText(problem.fault);
        item += u" : "_s + QString::fromUtf8(fault.data(), static_cast<qsizetype>(fault.size()));
        items.append(item);
    }
    if (check.interrupted) {
        items.append(u"interrompue (EOT)"_s);
    }
    if (check.groups == 0) {
        items.append(u"aucun groupe"_s);
    }
    return items.join(u"; "_s);
}

struct Totals {
    std::uint64_t frames = 0;
    std::uint64_t failed = 0;
};

// False when the file cannot be read; the reason is then in error.
bool VerifyFile(const QString& name, std::FILE* out, Totals& totals, QString& error) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    // Every byte fed is in a frame or dropped, in stream order, so the
    // bytes accounted for so far give the offset of the next frame.
    std::uint64_t accounted = 0;
    // Restarts at 1 for each file, unlike totals.frames.
    std::uint64_t number = 0;
    checking::FrameCheck check;
    // A new splitter for each file keeps an unfinished frame at the end of one from joining the
    // start of the next.
    reading::FrameSplitter splitter;
    splitter.SetStartString(tic::FrameStart);
    splitter.SetStopString(tic::FrameStop);
    splitter.SetOnDiscard(
        [&accounted](reading::FrameSplitter::Discard, std::size_t bytes) { accounted += bytes; });
    splitter.SetOnPacket([&](std::string_view frame) {
        // Taken before the frame's own size is added: after 10 dropped bytes, a frame of 100 bytes
        // is reported at octet 10 and the one right behind it at 110.
        const std::uint64_t offset = accounted;
        accounted += frame.size();
        ++number;
        ++totals.frames;
        checking::CheckFrame(frame, check);
        if (!check.Passes()) {
            ++totals.failed;
            Print(out, u"%1: trame %2, octet %3 : %4"_s.arg(name).arg(number).arg(offset).arg(
                           Problems(check)));
        }
    });
    while (!file.atEnd()) {
        const QByteArray block = file.read(ReadBlock);
        // An empty read alone may just be the end of the file; the error state tells the two
        // apart. Frames counted before a failure stay in totals.
        if (block.isEmpty() && file.error() != QFileDevice::NoError) {
            error = file.errorString();
            return false;
        }
        // A block of 2500 bytes is delivered as 1024, 1024 and 452.
        for (qsizetype at = 0; at < block.size(); at += DeliveryChunk) {
            const qsizetype size = std::min<qsizetype>(DeliveryChunk, block.size() - at);
            splitter.HandleChunk(
                std::string_view(block.constData() + at, static_cast<std::size_t>(size)));
        }
    }
    return true;
}

} // namespace

int VerifyFrameFiles(const QStringList& files, std::FILE* out, std::FILE* err) {
    Totals totals;
    bool unreadable = false;
    for (const QString& name : files) {
        QString error;
        // An unreadable file is named and the loop goes on, so the remaining files are still
        // checked.
        if (!VerifyFile(name, out, totals, error)) {
            unreadable = true;
            Print(err, u"%1: %2"_s.arg(name, error));
        }
    }
    Print(out, u"%1 trames, %2 en erreur"_s.arg(totals.frames).arg(totals.failed));
    // Tested first, so an unreadable file decides the status even when frames failed too.
    if (unreadable) {
        return VerifyUnreadable;
    }
    return totals.failed > 0 ? VerifySomeFail : VerifyAllPass;
}

} // namespace app
