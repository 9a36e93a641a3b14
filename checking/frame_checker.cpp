/*
 * Checks one TIC frame group by group and records its mode, its address and what is wrong with it.
 * CheckFrame strips the STX and ETX, has FrameMode settle the frame's mode over all groups, then
 * walks from LF to LF and passes each group's content to CheckGroup. The mode must be known before
 * the walk, since a group that checks in the other mode is still a problem. Labels and data are
 * views into the frame until the address is copied out.
 */
#include "frame_checker.h"

#include <algorithm>
#include <cstring>

namespace checking {

namespace {

using tic::Cr;
using tic::Eot;
using tic::Etx;
using tic::Lf;
using tic::Stx;
constexpr char Ht = 0x09;
constexpr char Sp = 0x20;

bool IsPrintable(char c) {
    return c >= 0x20 && c <= 0x7E;
}

// Where the next LF or CR lies in text from `from`, or text.size().
std::size_t FindLineEnd(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == Lf || text[i] == Cr) {
            return i;
        }
    }
    return text.size();
}

// The fault means something only when malformed is set, and checks only when it is not. The label
// is kept on a failure once it has been found, so that the problem can name the group.
struct GroupVerdict {
    tic::Mode mode = tic::Mode::None;
    std::string_view label;
    std::string_view data;
    bool malformed = false;
    GroupFault fault = GroupFault::BadChecksum;
    bool checks = false;
};

// content is the group without its LF and CR: label SEP [horodate SEP] data
// SEP checksum. The separator is read just before the checksum, since the
// checksum itself may be SP and Standard data may hold spaces.
GroupVerdict CheckGroup(std::string_view content) {
    GroupVerdict verdict;
    const auto fail = [&verdict](GroupFault fault) {
        verdict.malformed = true;
        verdict.fault = fault;
        return verdict;
    };
    // This also keeps size() - 2 below from wrapping on an empty or one-byte group.
    if (content.size() < 3) {
        return fail(GroupFault::NoSeparator);
    }
    const char separator = content[content.size() - 2];
    if (separator != Sp && separator != Ht) {
        return fail(GroupFault::NoSeparator);
    }
    verdict.mode = separator == Ht ? tic::Mode::Standard : tic::Mode::Historique;
    // Always found, at the latest at the separator before the checksum.
    const std::size_t labelEnd = content.find(separator);
    verdict.label = content.substr(0, labelEnd);
    if (labelEnd == 0) {
        return fail(GroupFault::EmptyLabel);
    }
    // The first separator is also the last, so a field is missing: in "ADCO 5" both are at 4,
    // which is size 6 less 2.
    if (labelEnd >= content.size() - 2) {
        return fail(GroupFault::NoSeparator);
    }
    // In "PAPP 00750 -" the label ends at 4 and the size is 12, so the data is the 5 bytes from 5:
    // "00750".
    verdict.data = content.substr(labelEnd + 1, content.size() - 2 - (labelEnd + 1));
    if (separator == Ht) {
        // A horodated group's value is its last field.
        const std::size_t lastSeparator = verdict.data.rfind(Ht);
        if (lastSeparator != std::string_view::npos) {
            verdict.data.remove_prefix(lastSeparator + 1);
        }
    }

    unsigned sum = 0;
    // Standard sums the separator before the checksum, Historique leaves it out. For "PAPP 00750
    // -" the sum is 589; its low six bits are 13, and 13 + 0x20 gives '-'.
    const std::size_t summed = separator == Ht ? content.size() - 1 : content.size() - 2;
    for (std::size_t i = 0; i < content.size() - 1; ++i) {
        const char c = content[i];
        // HT passes only where it is the separator; in a Historique group it is a bad byte.
        if (!IsPrintable(c) && !(c == Ht && separator == Ht)) {
            return fail(GroupFault::BadByte);
        }
        if (i < summed) {
            sum += static_cast<unsigned char>(c);
        }
    }
    const char checksum = content.back();
    // TicChecksum gives only 0x20 to 0x5F, so an unprintable character here is told as a bad byte
    // rather than as a wrong checksum.
    if (!IsPrintable(checksum)) {
        return fail(GroupFault::BadByte);
    }
    verdict.checks = checksum == TicChecksum(sum);
    return verdict;
}

// The mode most groups are written in, judged by the byte two before each
// CR: the separator in front of the checksum. On a tie, the first group's.
tic::Mode FrameMode(std::string_view groups) {
    std::size_t historique = 0;
    std::size_t standard = 0;
    tic::Mode first = tic::Mode::None;
    const char* const data = groups.data();
    // Starting at 2 keeps data[at - 2] inside the text for a CR near the beginning.
    std::size_t at = 2;
    while (at < groups.size()) {
        const void* found = std::memchr(data + at, Cr, groups.size() - at);
        if (found == nullptr) {
            break;
        }
        at = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        const char separator = data[at - 2];
        if (separator == Sp || separator == Ht) {
            const tic::Mode mode = separator == Sp ? tic::Mode::Historique : tic::Mode::Standard;
            (mode == tic::Mode::Historique ? historique : standard)++;
            if (first == tic::Mode::None) {
                first = mode;
            }
        }
        ++at;
    }
    // Also the case of no separator at all, 0 against 0, where first is still None.
    if (historique == standard) {
        return first;
    }
    return historique > standard ? tic::Mode::Historique : tic::Mode::Standard;
}

} // namespace

std::string_view FaultText(GroupFault fault) {
    switch (fault) {
    case GroupFault::BadChecksum:
        return "somme de contrôle fausse";
    case GroupFault::NoEnd:
        return "groupe non terminé";
    case GroupFault::NoSeparator:
        return "séparateur manquant";
    case GroupFault::BadByte:
        return "caractère invalide";
    case GroupFault::EmptyLabel:
        return "étiquette vide";
    case GroupFault::OutsideGroup:
        return "octets hors groupe";
    case GroupFault::OtherMode:
        return "séparateur de l'autre mode";
    }
    return "défaut inconnu";
}

std::size_t FrameCheck::BadChecksums() const {
    return static_cast<std::size_t>(
        std::count_if(problems.begin(), problems.end(), [](const GroupProblem& problem) {
            return problem.fault == GroupFault::BadChecksum;
        }));
}

void CheckFrame(std::string_view frame, FrameCheck& result) {
    // The result is reused, so each field is set again; clear() keeps the memory already
    // allocated.
    result.mode = tic::Mode::None;
    result.groups = 0;
    result.problems.clear();
    result.address.clear();
    result.interrupted = std::memchr(frame.data(), Eot, frame.size()) != nullptr;

    // begin and end are positions in the whole frame, so the offsets in the problems count the
    // STX.
    std::size_t begin = 0;
    std::size_t end = frame.size();
    if (begin < end && frame[begin] == Stx) {
        ++begin;
    }
    if (end > begin && frame[end - 1] == Etx) {
        --end;
    }

    result.mode = FrameMode(frame.substr(begin, end - begin));
    std::size_t pos = begin;
    while (pos < end) {
        if (frame[pos] != Lf) {
            // Bytes that belong to no group, up to the next LF. A lone CR
            // before ETX is no group at all (the frame "STX CR ETX").
            const std::size_t next = frame.find(Lf, pos);
            const std::size_t stop = next == std::string_view::npos || next > end ? end : next;
            const bool loneCr = pos + 1 == end && frame[pos] == Cr;
            if (!loneCr) {
                // One problem for the whole run of bytes, under the index the next group will
                // take; the group count does not change.
                result.problems.push_back({result.groups, pos, {}, GroupFault::OutsideGroup});
            }
            pos = stop;
            continue;
        }
        const std::size_t groupStart = pos;
        const std::size_t contentStart = pos + 1;
        // The search may run past end into the ETX, so it is cut back to end.
        const std::size_t lineEnd = std::min(FindLineEnd(frame, contentStart), end);
        const std::string_view content = frame.substr(contentStart, lineEnd - contentStart);
        const bool terminated = lineEnd < end && frame[lineEnd] == Cr;
        // Counted before it is judged, so that malformed and unfinished groups count too.
        const std::size_t group = result.groups++;

        const GroupVerdict verdict = CheckGroup(content);
        // A group gets one problem at most, the first that applies. A missing CR comes first,
        // because the content was then cut at an arbitrary place and its checksum means little.
        if (!terminated) {
            result.problems.push_back({group, groupStart, verdict.label, GroupFault::NoEnd});
        } else if (verdict.malformed) {
            result.problems.push_back({group, groupStart, verdict.label, verdict.fault});
        } else if (!verdict.checks) {
            result.problems.push_back({group, groupStart, verdict.label, GroupFault::BadChecksum});
        } else if (verdict.mode != result.mode) {
            result.problems.push_back({group, groupStart, verdict.label, GroupFault::OtherMode});
        } else if ((verdict.mode == tic::Mode::Historique && verdict.label == "ADCO") ||
                   (verdict.mode == tic::Mode::Standard && verdict.label == "ADSC")) {
            // Reached only by a group that checks in the frame's mode; if several carry an
            // address, the last one stays.
            result.address.assign(verdict.data);
        }
        // Without a CR the walk stays on the LF that ended the group, since that LF opens the next
        // one.
        pos = terminated ? lineEnd + 1 : lineEnd;
    }
}

} // namespace checking
