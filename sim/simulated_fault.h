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
};

struct SimulatedFaultName {
    SimulatedFault fault;
    std::string_view name;
};

// The names that the command line takes after "--simulate=".
inline constexpr std::array<SimulatedFaultName, 7> SimulatedFaultNames = {{
    {SimulatedFault::Meter1Dead, "meter1-dead"},
    {SimulatedFault::Meter2Dead, "meter2-dead"},
    {SimulatedFault::Meter1Noisy, "meter1-noisy"},
    {SimulatedFault::Meter2Noisy, "meter2-noisy"},
    {SimulatedFault::NoSwitch, "no-switch"},
    {SimulatedFault::SameAddress, "same-address"},
    {SimulatedFault::Swapped, "swapped"},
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
