/*
 * Sets up the adapter layer on a simulated driver and turns the driver's recorded calls into text
 * that tests can compare. A test describes its devices with the helper functions, hands them to
 * the bench, acts on unit or box, then checks errorBoxes and the lines from Trace.
 */
#pragma once

#include "adapter/D2XXUnit.h"
#include "adapter/iotst.h"
#include "adapter/sim_driver.h"

#include <QString>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

namespace adapter::testing {

// The adapter layer over a simulated driver, with the error boxes it shows
// collected as texts.
struct AdapterBench {
    // The error handler captures this, so the bench must stay at its address for as long as unit
    // may report an error.
    explicit AdapterBench(std::vector<SimDevice> devices = {})
        : driver(std::move(devices))
        , unit(driver,
               [this](const std::string& text) { errorBoxes << QString::fromStdString(text); })
        , box(unit) {}

    // The order of these members matters: driver and errorBoxes must exist before unit, which is
    // given the driver and a handler that appends to errorBoxes, and unit before box.
    SimDriver driver;
    QStringList errorBoxes;
    D2XXUnit unit;
    iotst box;
};

inline SimDevice Device(std::string description, std::string portName = {}) {
    SimDevice device;
    device.description = std::move(description);
    device.portName = std::move(portName);
    return device;
}

inline SimDevice SerialDevice(std::string description, std::string serialNumber,
                              std::string portName = {}) {
    SimDevice device = Device(std::move(description), std::move(portName));
    device.serialNumber = std::move(serialNumber);
    return device;
}

// The failure belongs to this device alone; other devices in the same list still answer the call.
inline SimDevice FailingDevice(std::string description, FtCall call, FtStatus status) {
    SimDevice device = Device(std::move(description));
    device.failures[call] = status;
    return device;
}

// The driver's calls in order, one line each: "count", "description 2",
// "open <text>", "port", "queue", "latency 16", "bitmode 0x11 0x20",
// "close", "serial 2", "open serial <text>", "eeprom"; a failed call ends with " -> <status>".
inline QStringList Trace(const SimDriver& driver) {
    QStringList lines;
    for (const SimCall& call : driver.Calls()) {
        QString line;
        // There is no default case: a new FtCall value needs its own case, or its line would be
        // blank apart from a failure status.
        switch (call.call) {
        case FtCall::DeviceCount:
            line = QStringLiteral("count");
            break;
        case FtCall::DescriptionByIndex:
            line = QStringLiteral("description %1").arg(call.values.at(0));
            break;
        case FtCall::OpenByDescription:
            line = QStringLiteral("open ") + QString::fromStdString(call.text);
            break;
        case FtCall::ComPortName:
            line = QStringLiteral("port");
            break;
        case FtCall::QueueStatus:
            line = QStringLiteral("queue");
            break;
        case FtCall::SetLatencyTimer:
            line = QStringLiteral("latency %1").arg(call.values.at(0));
            break;
        case FtCall::SetBitMode:
            // Both values are padded to two hex digits, so 1 prints as 0x01.
            line = QStringLiteral("bitmode 0x%1 0x%2")
                       .arg(call.values.at(0), 2, 16, QLatin1Char('0'))
                       .arg(call.values.at(1), 2, 16, QLatin1Char('0'));
            break;
        case FtCall::Close:
            line = QStringLiteral("close");
            break;
        case FtCall::SerialNumberByIndex:
            line = QStringLiteral("serial %1").arg(call.values.at(0));
            break;
        case FtCall::OpenBySerialNumber:
            line = QStringLiteral("open serial ") + QString::fromStdString(call.text);
            break;
        case FtCall::ReadEeprom:
            line = QStringLiteral("eeprom");
            break;
        }
        // The status is printed as a number: a failed open of the empty name gives "open  -> 2",
        // with two spaces.
        if (call.status != ft::Ok)
            line += QStringLiteral(" -> %1").arg(call.status);
        lines << line;
    }
    return lines;
}

} // namespace adapter::testing

#include <QMetaType>
// Lets a device list be a column of a QTest data table. The macro has to stand at global scope,
// hence its place after the namespace.
Q_DECLARE_METATYPE(std::vector<adapter::SimDevice>)
