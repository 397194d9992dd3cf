#pragma once
// An optional observer of every statement the layer runs: what was opened
// or executed with which parameter values, and how many rows were fetched
// before the cursor closed. Tools use it to replay the same work on the
// bare engine API and to check that a window runs no query twice; with no
// handler set it costs one test of a null function.
#include "fbdata/Export.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <vector>

namespace fbd {

struct TraceEvent
{
    // Commit: a transaction is about to commit ("commit" or "commit
    // retaining" as sql), after every statement of its work.
    enum Kind { Open, Execute, Closed, Commit };
    Kind kind = Open;
    QString sql;                  // the statement as given, with :names
    QString engineSql;            // the text sent to the engine, with ?
    std::vector<QVariant> params; // one value per parameter position
    int rows = 0;                 // Closed: rows fetched from the cursor
};

using TraceHandler = std::function<void(const TraceEvent &)>;

// Installs a handler (empty to remove); returns the previous one.
FBDATA_EXPORT TraceHandler setTraceHandler(TraceHandler handler);

// How many stored blobs this process has opened to read their bytes (over
// a network each open is a request of its own, and each segment another).
FBDATA_EXPORT std::uint64_t blobsRead();

namespace detail {
FBDATA_EXPORT extern TraceHandler g_traceHandler;
} // namespace detail

} // namespace fbd
