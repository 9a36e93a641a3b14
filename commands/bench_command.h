#pragma once

#include "adapter/box_watcher.h"
#include "station/station.h"

#include <QTextStream>

namespace commands {

// The line printed for one box when its check ends: its serial number, its
// port, then the verdict as the check of one box prints it, e.g.
// "SIM00002 (pts/4) : FAIL: Compteur 2 : aucune trame valide en 8 s".
QString BenchLine(const adapter::BoxIdentity& box, const QString& verdictText);

// --check --all: checks every box present side by side, in one event loop,
// one line per box on out as each ends, adapter and write errors on err.
// Returns 1 when a box fails, 2 when there is no box or a check could not
// run, 0 when every box passes, 128 + the signal's number when SIGINT,
// SIGTERM or SIGHUP stopped it (they cancel every check, as for one box).
int RunAllChecksCommand(station::Station& station, QTextStream& out, QTextStream& err);

// --check --wait: checks each box that watcher reports plugged, as it is
// plugged (the boxes present at start first), side by side, and cancels
// the check of a box unplugged; one line per box on out as each ends. Runs
// until SIGINT, SIGTERM or SIGHUP, which cancel the checks still running;
// returns 0 then. watcher must not be started yet.
int RunWaitChecksCommand(station::Station& station, adapter::BoxWatcher& watcher, QTextStream& out,
                         QTextStream& err);

} // namespace commands
