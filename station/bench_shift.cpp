/*
 * Decides what the bench may do with a plugged box from three things: the rules, the operator's
 * name and the time of the last bench proof. Signing in or out clears the proof, and a reference
 * box's check sets or clears it. The current time is always passed in by the caller; no clock is
 * read here.
 */
#include "station/bench_shift.h"

#include <algorithm>

namespace station {

namespace {

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // A non-blank character is known to exist here, so the search from the end finds one too.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// C0 and DEL, and C1 as UTF-8 encodes it (C2 80 to C2 9F).
bool HasControlCharacter(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        // The lead byte alone is not enough: C2 A0 to C2 BF are ordinary characters. The size test
        // comes first so that a C2 at the very end reads nothing past it.
        if (byte == 0xC2 && at + 1 < text.size() &&
            static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[at + 1]) <= 0x9F)
            return true;
    }
    return false;
}

} // namespace

BenchShift::BenchShift(ShiftRules rules)
    : rules_(std::move(rules)) {}

std::string BenchShift::SignIn(std::string_view name) {
    const std::string_view trimmed = Trimmed(name);
    if (trimmed.empty())
        return "Nom d'opérateur vide";
    if (HasControlCharacter(trimmed))
        return "Nom d'opérateur refusé : caractère de contrôle";
    if (!rules_.operators.empty() && std::find(rules_.operators.begin(), rules_.operators.end(),
                                               trimmed) == rules_.operators.end())
        return "Opérateur « " + std::string(trimmed) + " » inconnu du profil du banc";
    // Every refusal has returned by now, so a failed sign-in leaves the current operator and proof
    // as they were.
    operator_ = trimmed;
    provenAt_.reset();
    return {};
}

void BenchShift::SignOut() {
    operator_.clear();
    provenAt_.reset();
}

bool BenchShift::IsReferenceBox(std::string_view serialNumber) const {
    return !serialNumber.empty() &&
           std::find(rules_.referenceBoxes.begin(), rules_.referenceBoxes.end(), serialNumber) !=
               rules_.referenceBoxes.end();
}

bool BenchShift::BenchProofDue(Time now) const {
    if (rules_.referenceBoxes.empty())
        return false;
    if (!provenAt_)
        return true;
    // A clock set back is no proof of a bench: it is proven again.
    if (now < *provenAt_)
        return true;
    // With 8 hours, a proof made at 08:00 is due again at 16:00:00 exactly.
    return rules_.benchCheckHours > 0 &&
           now - *provenAt_ >= std::chrono::hours(rules_.benchCheckHours);
}

PlugDecision BenchShift::Decide(std::string_view serialNumber, Time now) const {
    if (!SignedIn())
        return PlugDecision::WaitForOperator;
    // Tested before the proof: otherwise an unproven bench would turn away the very box that can
    // prove it.
    if (IsReferenceBox(serialNumber))
        return PlugDecision::BenchVerification;
    if (BenchProofDue(now))
        return PlugDecision::WaitForBenchProof;
    return PlugDecision::Production;
}

void BenchShift::BenchChecked(bool passed, Time now) {
    // A failed check also withdraws an earlier proof that was still within its interval.
    if (passed)
        provenAt_ = now;
    else
        provenAt_.reset();
}

} // namespace station
