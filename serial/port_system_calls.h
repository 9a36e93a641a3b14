#pragma once

#include <QString>
#include <QtGlobal>

// What the serial line needs of the operating system beyond QSerialPort, one
// implementation per platform.
namespace serial::detail {

// The device that QSerialPort opens for a port name: a name without '/' is
// taken under /dev on POSIX systems ("ttyUSB0", "pts/3").
QString SystemLocation(const QString& portName);

// True for a pseudo-terminal, which accepts neither 7 data bits with parity
// nor the modem-control requests: neither is an error there.
bool IsPseudoTerminal(const QString& systemLocation);

// Makes sure received bytes are never checked for parity, marked or
// stripped. handle is QSerialPort::handle() of the open port. Returns false
// when the settings could not be read or applied.
bool KeepParityUnchecked(qintptr handle);

// A lock file of the port that names a process that no longer exists.
struct StaleLock {
    // Empty when the port has no lock file, or one whose holder still runs
    // or cannot be told.
    QString path;
    qint64 pid = 0;
    bool removed = false;
    // Why it could not be removed, for the operator.
    QString reason;
};

// Finds the lock file that QSerialPort takes for the port and removes it when
// it names a process that has ended, so that it no longer keeps the port
// from opening.
StaleLock RemoveStaleLock(const QString& systemLocation);

// True when the device behind the open handle has hung up (unplugged, or the
// other end of a pseudo-terminal closed).
bool HasHungUp(qintptr handle);

} // namespace serial::detail
