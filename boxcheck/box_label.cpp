/*
 * A label's rule is checked, then applied to the scanned text; reading calls the rule check first,
 * so that each field is known to have a group of its own before any group is taken out.
 */
#include "boxcheck/box_label.h"

#include <algorithm>
#include <regex>

namespace boxcheck {

namespace {

std::optional<std::regex> Compiled(const std::string& pattern) {
    try {
        return std::regex(pattern, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
        return std::nullopt;
    }
}

} // namespace

std::string LabelRuleError(const LabelRule& rule) {
    if (rule.pattern.empty())
        return "expression régulière vide";
    std::optional<std::regex> pattern;
    try {
        pattern = std::regex(rule.pattern, std::regex::ECMAScript);
    } catch (const std::regex_error& error) {
        return std::string("expression régulière invalide : ") + error.what();
    }
    // Groups beyond the fields are allowed and ignored. The default pattern has one group, so
    // giving it two fields returns "l'expression a 1 groupe(s) pour 2 champ(s)".
    if (pattern->mark_count() < rule.fields.size())
        return "l'expression a " + std::to_string(pattern->mark_count()) + " groupe(s) pour " +
               std::to_string(rule.fields.size()) + " champ(s)";
    for (const LabelField field : {LabelField::SerialNumber, LabelField::Lot}) {
        if (std::count(rule.fields.begin(), rule.fields.end(), field) > 1)
            return "champ donné deux fois";
    }
    return {};
}

std::optional<LabelReading> ReadLabel(const LabelRule& rule, std::string_view label) {
    // The length is tested first, so an overlong text costs no compilation.
    if (label.size() > LongestLabel || !LabelRuleError(rule).empty())
        return std::nullopt;
    const std::optional<std::regex> pattern = Compiled(rule.pattern);
    std::match_results<std::string_view::const_iterator> match;
    if (!pattern || !std::regex_match(label.begin(), label.end(), match, *pattern))
        return std::nullopt;
    LabelReading reading;
    for (std::size_t index = 0; index < rule.fields.size(); ++index) {
        // Group 0 is the whole match, so field 0 takes group 1. A group that took no part in the
        // match gives an empty string, not an absent field.
        std::string text = match[index + 1].str();
        if (rule.fields[index] == LabelField::SerialNumber)
            reading.serialNumber = std::move(text);
        else
            reading.lot = std::move(text);
    }
    return reading;
}

} // namespace boxcheck
