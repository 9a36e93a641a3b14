#include "port_system_calls.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace serial::detail {

QString SystemLocation(const QString& portName) {
    return portName;
}

bool IsPseudoTerminal(const QString& /*systemLocation*/) {
    return false;
}

bool KeepParityUnchecked(qintptr handle) {
    const HANDLE port = reinterpret_cast<HANDLE>(handle);
    DCB settings{};
    settings.DCBlength = sizeof(settings);
    if (!::GetCommState(port, &settings)) {
        return false;
    }
    // The parity bit is sent but not checked: no byte is replaced or dropped.
    settings.fParity = FALSE;
    settings.fErrorChar = FALSE;
    settings.fAbortOnError = FALSE;
    return ::SetCommState(port, &settings) != FALSE;
}

// The port is held by its open handle alone: no lock file is left behind.
StaleLock RemoveStaleLock(const QString& /*systemLocation*/) {
    return {};
}

// An unplugged box makes QSerialPort report a ResourceError on Windows.
bool HasHungUp(qintptr /*handle*/) {
    return false;
}

} // namespace serial::detail
