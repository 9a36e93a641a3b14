#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace sim {

// A defect that the simulated interface box can be given, so that every way
// a real box fails its check can be shown on the bench without one.
enum class SimulatedFault {
    None,
    Meter1Dead,  // meter 1 sends nothing
    Meter2Dead,  // meter 2 sends nothing
    Meter1Noisy, // one data bit of every third frame of meter 1 flips
    Meter2Noisy, // likewise for meter 2
    NoSwitch,    // the routing is ignored: meter 1 always talks, also with none routed
    SameAddress, // meter 2 carries meter 1's address
    Swapped,     // the CBUS lines crossed: meter 1's value routes meter 2, and back
    // The chip's EEPROM, where the other faults leave it as the production
    // line programs it. The box stays listed under its model's description
    // (as one reprogrammed and not replugged), so that the check reaches it.
    CbusNotIo,        // CBUS1 keeps its LED function: meter 2 cannot be routed
    EepromBlank,      // erased: the chip runs on its factory settings, no CBUS in I/O
    EepromChecksum,   // a bad checksum: likewise
    WrongDescription, // the chip's factory description, not the model's
};

struct SimulatedFaultName {
    SimulatedFault fault;
    std::string_view name;
};

// The names that the command line takes after "--simulate=".
inline constexpr std::array<SimulatedFaultName, 11> SimulatedFaultNames = {{
    {SimulatedFault::Meter1Dead, "meter1-dead"},
    {SimulatedFault::Meter2Dead, "meter2-dead"},
    {SimulatedFault::Meter1Noisy, "meter1-noisy"},
    {SimulatedFault::Meter2Noisy, "meter2-noisy"},
    {SimulatedFault::NoSwitch, "no-switch"},
    {SimulatedFault::SameAddress, "same-address"},
    {SimulatedFault::Swapped, "swapped"},
    {SimulatedFault::CbusNotIo, "cbus-not-io"},
    {SimulatedFault::EepromBlank, "eeprom-blank"},
    {SimulatedFault::EepromChecksum, "eeprom-checksum"},
    {SimulatedFault::WrongDescription, "wrong-description"},
}};

// The fault of that name; none for an unknown name.
constexpr std::optional<SimulatedFault> SimulatedFaultNamed(std::string_view name) {
    for (const SimulatedFaultName& entry : SimulatedFaultNames) {
        if (entry.name == name)
            return entry.fault;
    }
    return std::nullopt;
}

} // namespace sim
