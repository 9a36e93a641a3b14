/*
 * Plays a serial device through a pseudo-terminal pair. Send only queues bytes; a write notifier
 * then has WriteSome drain them from the event loop, so sending needs a running loop. The slave
 * descriptor stays open until destruction, even after CloseMaster has hung up the other end.
 */
#include "pseudo_terminal.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal() {
    char name[PATH_MAX] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        master_ = slave_ = -1;
        return;
    }
    slaveName_ = QString::fromLocal8Bit(name);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    writable_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
    // Off while nothing is queued: a writable master would otherwise wake the event loop again and
    // again.
    writable_->setEnabled(false);
    QObject::connect(writable_.get(), &QSocketNotifier::activated, writable_.get(),
                     [this] { WriteSome(); });
}

PseudoTerminal::~PseudoTerminal() {
    CloseMaster();
    if (slave_ >= 0) {
        ::close(slave_);
    }
}

void PseudoTerminal::Send(const QByteArray& bytes) {
    queued_.append(bytes);
    if (writable_) {
        writable_->setEnabled(true);
    }
}

void PseudoTerminal::WriteSome() {
    while (!queued_.isEmpty()) {
        const ssize_t written = ::write(master_, queued_.constData(), queued_.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            break; // full: the notifier says when to go on
        }
        // A write may take part of the queue; the rest stays, in order.
        queued_.remove(0, written);
    }
    writable_->setEnabled(!queued_.isEmpty());
}

int PseudoTerminal::Unread() const {
    int count = 0;
    return ::ioctl(slave_, FIONREAD, &count) == 0 ? count : -1;
}

QByteArray PseudoTerminal::ReadAvailable() {
    QByteArray received;
    char buffer[256];
    ssize_t count = 0;
    while ((count = ::read(master_, buffer, sizeof buffer)) > 0) {
        received.append(buffer, count);
    }
    return received;
}

void PseudoTerminal::CloseMaster() {
    // The notifier goes first, as it must not watch a closed descriptor.
    writable_.reset();
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}
