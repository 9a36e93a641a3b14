/*
 * Cuts received TIC bytes into frames, frames into group lines and lines into fields, then judges
 * a group by encoding it again. FramesIn works on a stream, FrameGroupLines on one frame, and
 * DecodeGroup takes one line apart by the layout of the mode. GroupChecks and FrameChecks build on
 * these and answer yes or no. The frames and lines returned are views into the caller's bytes, so
 * those bytes must outlive them.
 */
#include "tic_decoder.h"

namespace sim {

namespace {

std::optional<DecodedGroup> DecodeHistorique(std::string_view line) {
    // label SP data SP checksum; the checksum itself may be a SP, so the
    // fields are found from both ends, never by splitting on SP.
    if (line.size() < 4 || line[line.size() - 2] != ' ')
        return std::nullopt;
    const std::size_t labelEnd = line.find(' ');
    // With a single SP, find stops at the one before the checksum, at size - 2, and the line is
    // refused. Two adjacent SP pass and give empty data: in "A  X" the size is 4 and labelEnd is
    // 1.
    if (labelEnd == 0 || labelEnd > line.size() - 3)
        return std::nullopt;
    DecodedGroup decoded;
    decoded.group.label = line.substr(0, labelEnd);
    decoded.group.data = line.substr(labelEnd + 1, line.size() - 2 - (labelEnd + 1));
    decoded.checksum = line.back();
    return decoded;
}

std::optional<DecodedGroup> DecodeStandard(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = line.find('\t', begin);
        fields.push_back(line.substr(begin, end == std::string_view::npos ? end : end - begin));
        if (end == std::string_view::npos)
            break;
        begin = end + 1;
    }
    // Three fields are label, data and checksum; four put a horodate second. Data may be empty,
    // but a horodate field that is present may not.
    if ((fields.size() != 3 && fields.size() != 4) || fields.front().empty() ||
        fields.back().size() != 1)
        return std::nullopt;
    DecodedGroup decoded;
    decoded.group.label = fields[0];
    if (fields.size() == 4) {
        if (fields[1].empty())
            return std::nullopt;
        decoded.group.horodate = fields[1];
    }
    decoded.group.data = fields[fields.size() - 2];
    decoded.checksum = fields.back().front();
    return decoded;
}

bool IsFrameControl(char byte) {
    return byte == Stx || byte == Etx || byte == Eot || byte == Lf || byte == Cr;
}

} // namespace

std::optional<DecodedGroup> DecodeGroup(tic::Mode mode, std::string_view line) {
    for (const char byte : line) {
        if (IsFrameControl(byte))
            return std::nullopt;
    }
    return mode == tic::Mode::Historique ? DecodeHistorique(line) : DecodeStandard(line);
}

bool GroupChecks(tic::Mode mode, std::string_view line) {
    const std::optional<DecodedGroup> decoded = DecodeGroup(mode, line);
    // Encoding the decoded fields must give back the same bytes, LF and CR included, so a wrong
    // checksum byte fails here without a comparison of its own.
    return decoded && EncodeGroup(mode, decoded->group) == '\n' + std::string(line) + '\r';
}

std::optional<std::vector<std::string_view>> FrameGroupLines(std::string_view frame) {
    if (frame.size() < 2 || frame.front() != Stx || frame.back() != Etx)
        return std::nullopt;
    std::string_view body = frame.substr(1, frame.size() - 2);
    if (body.empty())
        return std::nullopt;
    std::vector<std::string_view> lines;
    while (!body.empty()) {
        if (body.front() != Lf)
            return std::nullopt;
        const std::size_t cr = body.find(Cr);
        if (cr == std::string_view::npos)
            return std::nullopt;
        // The body starts with LF, so cr is at least 1 and cr - 1 cannot wrap. For LF A B CR, cr
        // is 3 and the line is the 2 bytes from index 1.
        lines.push_back(body.substr(1, cr - 1));
        body.remove_prefix(cr + 1);
    }
    return lines;
}

bool FrameChecks(tic::Mode mode, std::string_view frame) {
    const auto lines = FrameGroupLines(frame);
    if (!lines)
        return false;
    for (const std::string_view line : *lines) {
        if (!GroupChecks(mode, line))
            return false;
    }
    return true;
}

std::vector<std::string_view> FramesIn(std::string_view stream) {
    std::vector<std::string_view> frames;
    // npos means that no frame is open, so an ETX with no STX before it adds nothing.
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const char byte = stream[i];
        if (byte == Stx) {
            start = i;
        } else if (byte == Eot) {
            start = std::string_view::npos;
        } else if (byte == Etx && start != std::string_view::npos) {
            frames.push_back(stream.substr(start, i + 1 - start));
            start = std::string_view::npos;
        }
    }
    return frames;
}

} // namespace sim
