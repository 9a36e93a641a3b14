#include "reading_session.h"

#include <utility>

namespace reading {

ReadingSession::ReadingSession(std::unique_ptr<serial::SerialDevice> device,
                               std::filesystem::path logFolderParent, Clients clients)
    : log_(std::move(logFolderParent), std::move(clients.logFailed))
    , clients_(std::move(clients))
    , line_(std::move(device)) {
    if (clients_.chunkArrived) {
        line_.AddLink(clients_.chunkArrived);
    }
    line_.AddLink([this](std::string_view chunk) { splitter_.HandleChunk(chunk); });
    if (clients_.chunkDone) {
        line_.AddLink(clients_.chunkDone);
    }
    splitter_.SetOnPacket([this](std::string_view frame) { OnFrame(frame); });
    if (clients_.discarded) {
        splitter_.SetOnDiscard(clients_.discarded);
    }
}

void ReadingSession::Start(const Destination& destination) {
    log_.BeginSession();
    StartNextPart(destination);
}

void ReadingSession::StartNextPart(const Destination& destination) {
    destination_ = destination;
    splitter_.SetStartString(tic::FrameStart);
    splitter_.SetStopString(tic::FrameStop);
    // Bytes received before a stop cannot join those of a new reading: what
    // was sent while the line was closed is missing between them, and the
    // meter may have been changed.
    splitter_.DiscardPending();
    if (const qint32 speed = tic::BitsPerSecond(destination.mode); speed > 0) {
        line_.SetBaudRate(speed);
    }
    line_.SetConnected(true);
}

void ReadingSession::Stop() {
    line_.SetConnected(false);
}

void ReadingSession::OnFrame(std::string_view frame) {
    // The log never throws: deliveries go on whatever befalls the files.
    const bool logged = log_.Append(frame, destination_.meter, destination_.mode);
    if (clients_.frameLogged) {
        checking::CheckFrame(frame, check_);
        clients_.frameLogged(frame, check_, logged);
    }
}

} // namespace reading
