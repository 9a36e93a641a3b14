#include "frame_verification.h"

#include "checking/frame_checker.h"
#include "commands/byte_source.h"
#include "frames/frame_splitter.h"
#include "frames/path_text.h"
#include "tic/tic.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace commands {

namespace {

constexpr std::size_t DeliveryChunk = 1024;

void Print(std::FILE* stream, const std::string& line) {
    std::fputs((line + '\n').c_str(), stream);
}

// "groupe 3 HCHC : somme de contrôle fausse", one item per problem.
std::string Problems(const checking::FrameCheck& check) {
    std::string items;
    const auto add = [&items](const std::string& item) {
        items += items.empty() ? item : "; " + item;
    };
    for (const checking::GroupProblem& problem : check.problems) {
        std::string item = "groupe " + std::to_string(problem.group + 1);
        if (!problem.label.empty()) {
            item += ' ' + frames::EscapeForTerminal(problem.label);
        }
        item += " : " + std::string(checking::FaultText(problem.fault));
        add(item);
    }
    if (check.interrupted) {
        add("interrompue (EOT)");
    }
    if (check.groups == 0) {
        add("aucun groupe");
    }
    return items;
}

struct Totals {
    std::uint64_t frames = 0;
    std::uint64_t failed = 0;
    bool contentFault = false; // no frame, or a cut last frame
};

// False when the file cannot be read to its end; the reason is then in error.
bool VerifyFile(const std::string& name, std::FILE* out, const VerifyLimits& limits, Totals& totals,
                std::string& error) {
    const std::string shown = frames::EscapeForTerminal(name);
    // Every byte fed is in a frame or dropped, in stream order, so the
    // bytes accounted for so far give the offset of the next frame.
    std::uint64_t accounted = 0;
    std::uint64_t number = 0;
    checking::FrameCheck check;
    frames::FrameSplitter splitter;
    splitter.SetStartString(tic::FrameStart);
    splitter.SetStopString(tic::FrameStop);
    splitter.SetOnDiscard(
        [&accounted](frames::FrameSplitter::Discard, std::size_t bytes) { accounted += bytes; });
    splitter.SetOnPacket([&](std::string_view frame) {
        const std::uint64_t offset = accounted;
        accounted += frame.size();
        ++number;
        ++totals.frames;
        checking::CheckFrame(frame, check);
        if (!check.Passes()) {
            ++totals.failed;
            Print(out, shown + ": trame " + std::to_string(number) + ", octet " +
                           std::to_string(offset) + " : " + Problems(check));
        }
    });
    // Where the last STX read lies: pending bytes from it on are a frame
    // that the file cut; pending bytes with none are outside any frame.
    std::uint64_t read = 0;
    std::optional<std::uint64_t> lastStart;
    const bool whole = ReadWholeSource(
        name,
        [&](std::string_view block) {
            if (const std::size_t at = block.rfind('\x02'); at != std::string_view::npos) {
                lastStart = read + at;
            }
            read += block.size();
            for (std::size_t at = 0; at < block.size(); at += DeliveryChunk) {
                splitter.HandleChunk(block.substr(at, DeliveryChunk));
            }
        },
        {limits.streamBytes, limits.quietLimit}, error);
    if (!whole) {
        return false;
    }
    if (splitter.PendingSize() > 0 && lastStart.has_value() && *lastStart >= accounted) {
        totals.contentFault = true;
        Print(out, shown + ": fin coupée, octet " + std::to_string(accounted) + " : " +
                       std::to_string(splitter.PendingSize()) +
                       " octet(s) d'une trame sans sa fin");
    } else if (number == 0) {
        totals.contentFault = true;
        Print(out, shown + ": aucune trame");
    }
    return true;
}

} // namespace

int VerifyFrameFiles(const std::vector<std::string>& files, std::FILE* out, std::FILE* err,
                     const VerifyLimits& limits) {
    Totals totals;
    bool unreadable = false;
    for (const std::string& name : files) {
        std::string error;
        if (!VerifyFile(name, out, limits, totals, error)) {
            unreadable = true;
            Print(err, frames::EscapeForTerminal(name) + ": " + error);
        }
    }
    errno = 0;
    Print(out, std::to_string(totals.frames) + " trames, " + std::to_string(totals.failed) +
                   " en erreur");
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        const int reason = errno;
        Print(err, std::string("Rapport non écrit : ") +
                       (reason != 0 ? std::strerror(reason) : "erreur d'écriture"));
        return VerifyUnreadable;
    }
    if (unreadable) {
        return VerifyUnreadable;
    }
    return totals.failed > 0 || totals.contentFault ? VerifySomeFail : VerifyAllPass;
}

} // namespace commands
