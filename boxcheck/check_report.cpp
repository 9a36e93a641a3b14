#include "check_report.h"

using namespace Qt::StringLiterals;

namespace boxcheck {

QString VerdictText(const CheckReport& report) {
    switch (report.verdict) {
    case Verdict::Pass:
        return u"PASS"_s;
    case Verdict::Fail:
        return u"FAIL: "_s + report.reason;
    case Verdict::NoBox:
        return u"no box: "_s + report.reason;
    case Verdict::Cancelled:
        return u"annulé : "_s + report.reason;
    case Verdict::NotRun:
        break;
    }
    return u"not run: "_s + report.reason;
}

QString VerdictWord(Verdict verdict) {
    switch (verdict) {
    case Verdict::Pass:
        return u"PASS"_s;
    case Verdict::Fail:
        return u"FAIL"_s;
    case Verdict::NoBox:
        return u"no box"_s;
    case Verdict::Cancelled:
        return u"annulé"_s;
    case Verdict::NotRun:
        break;
    }
    return u"not run"_s;
}

int ExitStatus(const CheckReport& report) {
    switch (report.verdict) {
    case Verdict::Pass:
        return 0;
    case Verdict::Fail:
        return 1;
    case Verdict::NoBox:
    case Verdict::NotRun:
    case Verdict::Cancelled:
        break;
    }
    return 2;
}

QString ModeName(reading::ModeChoice mode) {
    switch (mode) {
    case reading::ModeChoice::Historique:
        return u"Historique"_s;
    case reading::ModeChoice::Standard:
        return u"Standard"_s;
    case reading::ModeChoice::None:
        break;
    }
    return {};
}

} // namespace boxcheck
