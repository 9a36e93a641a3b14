#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A shift at the production bench, as plain rules over time: who works, and
// whether the bench has been proven by a reference box recently enough to
// take production boxes.
namespace station {

struct ShiftRules {
    // The names that may sign in; any name when empty.
    std::vector<std::string> operators;
    // The USB serial numbers of the reference boxes; the bench needs no
    // proving when there are none.
    std::vector<std::string> referenceBoxes;
    // Hours after a proof that the bench must be proven again; 0 for once a
    // shift.
    int benchCheckHours = 8;
};

// What the bench does with a box that is plugged.
enum class PlugDecision {
    Production,        // checked as a production box
    BenchVerification, // a reference box: its check proves the bench
    WaitForOperator,   // nobody signed in yet
    WaitForBenchProof, // the bench must be proven first
};

class BenchShift {
public:
    using Time = std::chrono::sys_seconds;

    explicit BenchShift(ShiftRules rules);

    // Starts a shift under that name (spaces around it dropped); the
    // operator's text of why not when the name is empty, holds a control
    // character or is not among the allowed ones. A new shift must prove the
    // bench again.
    std::string SignIn(std::string_view name);
    // Ends the shift: the next one signs in.
    void SignOut();
    bool SignedIn() const { return !operator_.empty(); }
    const std::string& Operator() const { return operator_; }

    bool IsReferenceBox(std::string_view serialNumber) const;
    // Whether the bench must be proven before a production box, at now.
    bool BenchProofDue(Time now) const;
    PlugDecision Decide(std::string_view serialNumber, Time now) const;
    // A reference box's check ended: a passed one proves the bench until the
    // interval is over (or the shift ends); a failed one leaves it unproven.
    void BenchChecked(bool passed, Time now);
    const ShiftRules& Rules() const { return rules_; }

private:
    ShiftRules rules_;
    std::string operator_;
    std::optional<Time> provenAt_;
};

} // namespace station
