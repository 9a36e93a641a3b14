#include "commands/termination_signals.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace commands {
namespace {

constexpr std::array<int, 3> CaughtSignals{SIGINT, SIGTERM, SIGHUP};

// Written only by the handler and by the one instance; a process has one set
// of handlers, so one pipe.
int pipeRead = -1;
volatile std::sig_atomic_t pipeWrite = -1;
std::array<struct sigaction, CaughtSignals.size()> previous{};

extern "C" void WriteSignalNumber(int signalNumber) {
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a stop request; dropping one more loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(pipeWrite, &number, 1);
    errno = savedErrno;
}

void MakePipe() {
    std::array<int, 2> ends{};
    if (::pipe(ends.data()) != 0) {
        throw std::runtime_error("cannot make the pipe of the termination signals");
    }
    for (const int end : ends) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    pipeRead = ends[0];
    pipeWrite = ends[1];
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent) {
    if (pipeRead != -1) {
        throw std::logic_error("one TerminationSignals per process");
    }
    MakePipe();
    notifier_ = new QSocketNotifier(pipeRead, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::Deliver);

    struct sigaction action {};
    action.sa_handler = WriteSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < CaughtSignals.size(); ++i) {
        // A shell starts a background job of a non-interactive script with
        // SIGINT ignored; a stop asked by name must still reach the program,
        // so the handler is set whatever the previous disposition.
        ::sigaction(CaughtSignals[i], &action, &previous[i]);
    }
    // Unblock them, in case the parent process left them blocked.
    sigset_t caught;
    sigemptyset(&caught);
    for (const int signalNumber : CaughtSignals) {
        sigaddset(&caught, signalNumber);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &caught, nullptr);
}

TerminationSignals::~TerminationSignals() {
    for (std::size_t i = 0; i < CaughtSignals.size(); ++i) {
        ::sigaction(CaughtSignals[i], &previous[i], nullptr);
    }
    delete notifier_;
    ::close(pipeWrite);
    ::close(pipeRead);
    pipeWrite = -1;
    pipeRead = -1;
}

void TerminationSignals::Deliver() {
    unsigned char number = 0;
    while (::read(pipeRead, &number, 1) == 1) {
        Q_EMIT Received(number);
    }
}

} // namespace commands
