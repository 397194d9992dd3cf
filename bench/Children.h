#pragma once
// The measurements that run in a process of their own: the first editor
// open of a fresh process and its baseline, the memory of a fresh host with
// and without the editor, and the save (started on one processor by the
// parent). Each prints RESULT lines for the parent.
#include "Harness.h"

#include <QStringList>

#include <utility>

namespace bench {

// Runs the child measurement `kind` with the program's arguments; the
// process's exit status.
int runChildMeasurement(const QString &kind, const QStringList &args);

// Milliseconds of a save with a changed name and four pictures present,
// against the bare replay of its statements plus four libjpeg encodes
// (medians of alternating runs).
std::pair<double, double> saveMeasurement(Module &m, const QString &db, int reps);

} // namespace bench
