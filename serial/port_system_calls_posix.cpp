#include "port_system_calls.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

using namespace Qt::StringLiterals;

namespace serial::detail {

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
    constexpr tcflag_t altering = INPCK | PARMRK | ISTRIP;
    if ((settings.c_iflag & altering) == 0) {
        return true;
    }
    settings.c_iflag &= ~altering;
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

namespace {

// Where QSerialPort keeps a port's lock: the first of its folders that can be
// read and that either holds the port's lock file or can be written.
QString LockFilePath(const QString& systemLocation) {
    QString portName =
        systemLocation.startsWith(u"/dev/"_s) ? systemLocation.mid(5) : systemLocation;
    const QString fileName = u"/LCK.."_s + portName.replace(u'/', u'_');
    const QStringList folders = {u"/var/lock"_s,
                                 u"/etc/locks"_s,
                                 u"/var/spool/locks"_s,
                                 u"/var/spool/uucp"_s,
                                 u"/tmp"_s,
                                 u"/var/tmp"_s,
                                 u"/var/lock/lockdev"_s,
                                 u"/run/lock"_s,
                                 QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        if (info.isReadable() && (QFile::exists(folder + fileName) || info.isWritable())) {
            return folder + fileName;
        }
    }
    return {};
}

// The process a lock file names on its first line, in QLockFile's form
// ("4242\n" and more lines) or the usual "%10d\n"; 0 when none can be read.
qint64 LockHolder(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    bool isNumber = false;
    const qint64 pid = file.readLine(64).trimmed().toLongLong(&isNumber);
    return isNumber && pid > 0 ? pid : 0;
}

bool ProcessEnded(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

StaleLock RemoveStaleLock(const QString& systemLocation) {
    StaleLock lock;
    const QString path = LockFilePath(systemLocation);
    const qint64 pid = path.isEmpty() ? 0 : LockHolder(path);
    if (pid == 0 || !ProcessEnded(pid)) {
        return lock;
    }
    lock.path = path;
    lock.pid = pid;
    // QLockFile's own rule: only the holder of "<lock>.rmlock" removes a
    // stale lock, so that two removers cannot take away a fresh one.
    QLockFile removal(path + u".rmlock"_s);
    if (!removal.tryLock(0)) {
        lock.reason = u"%1.rmlock ne peut pas être pris"_s.arg(path);
        return lock;
    }
    if (LockHolder(path) != pid || ::unlink(QFile::encodeName(path).constData()) == 0 ||
        errno == ENOENT) {
        lock.removed = true;
    } else {
        lock.reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    return lock;
}

bool HasHungUp(qintptr handle) {
    pollfd watched{static_cast<int>(handle), POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace serial::detail
