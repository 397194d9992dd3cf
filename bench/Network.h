#pragma once
// The editor on a database of a Firebird server reached through the relay
// (Relay.h) at a set round trip: the open, the saves, the fund dialog's save
// and the refresh, each with its time, request-response turns and bytes
// each way, beside the floor of one turn per statement it runs.
#include "Harness.h"

namespace bench {

// `serverFile` is the database file as the server opens it (nothing else
// may hold it); `localCopy` a copy of the same database for the embedded
// engine, on which the bytes of the rows and blobs the open reads are
// counted. Prints its table; throws std::runtime_error on failure.
void networkMeasurement(Module &m, quint16 serverPort, const QString &serverFile, const QString &localCopy,
                        const QString &work, int reps);

} // namespace bench
