/*
 * Helpers that go below Qt to the system calls for a serial line: they turn a port name into a
 * path, recognise a pseudo-terminal, stop the driver from altering received bytes and detect a
 * hang-up. They keep no state of their own.
 */
#include "serial_line_device.h"

#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

using namespace Qt::StringLiterals;

namespace reading::detail {

QString SystemLocation(const QString& portName) {
    if (portName.startsWith(u'/') || portName.startsWith(u"./"_s) ||
        portName.startsWith(u"../"_s)) {
        return portName;
    }
    return u"/dev/"_s + portName;
}

bool IsPseudoTerminal(const QString& systemLocation) {
    const QByteArray path = systemLocation.toLocal8Bit();
    struct stat info {};
    if (::stat(path.constData(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        return false;
    }
#if defined(__linux__)
    // Unix98 pseudo-terminal slaves use majors 136 to 143.
    const unsigned int deviceMajor = major(info.st_rdev);
    return deviceMajor >= 136 && deviceMajor <= 143;
#else
    return systemLocation.startsWith(u"/dev/pts/"_s) || systemLocation.startsWith(u"/dev/ttys"_s);
#endif
}

bool KeepParityUnchecked(qintptr handle) {
    const int fd = static_cast<int>(handle);
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        return false;
    }
    // INPCK checks parity, PARMRK inserts marks into the stream and ISTRIP cuts the eighth bit;
    // with all three off, bytes come through unaltered.
    constexpr tcflag_t altering = INPCK | PARMRK | ISTRIP;
    if ((settings.c_iflag & altering) == 0) {
        return true;
    }
    settings.c_iflag &= ~altering;
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

bool HasHungUp(qintptr handle) {
    pollfd watched{static_cast<int>(handle), POLLIN, 0};
    int ready = 0;
    do {
        // The zero timeout makes this a look, not a wait. POLLHUP, POLLERR and POLLNVAL are
        // reported although only POLLIN is asked for.
        ready = ::poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace reading::detail
