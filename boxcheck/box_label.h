#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The label stuck on a box, as a scanner types it: what it holds and how it
// is told apart. Plain C++, so that the station profile holds the rule in
// the check's own type.
namespace boxcheck {

// What a group of the label's pattern holds.
enum class LabelField {
    SerialNumber, // the chip's USB serial number, compared with the box's
    Lot,          // the order or lot number, recorded
};

struct LabelRule {
    // An ECMAScript regular expression that the whole label must follow; its
    // groups, in order, hold fields.
    std::string pattern = "^(.+)$";
    std::vector<LabelField> fields{LabelField::SerialNumber};
    // A check whose box's label was not scanned fails.
    bool required = false;
    bool operator==(const LabelRule&) const = default;
};

// The longest label taken: a scanner types a few dozen characters, and a
// longer text is no label.
inline constexpr std::size_t LongestLabel = 200;

struct LabelReading {
    // The serial number and lot that the label holds; none when its rule
    // gives it no such field.
    std::optional<std::string> serialNumber;
    std::optional<std::string> lot;
};

// Reads label by rule; none when the label does not follow the rule's
// pattern, is longer than LongestLabel or the pattern cannot be used.
std::optional<LabelReading> ReadLabel(const LabelRule& rule, std::string_view label);

// Checks a rule's pattern and fields before use: empty when they are
// usable, the French reason otherwise (an invalid expression, fewer groups
// than fields, a field given twice).
std::string LabelRuleError(const LabelRule& rule);

} // namespace boxcheck
