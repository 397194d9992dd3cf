#pragma once
// Waiting for a database server without freezing the window.
//
// Once a wait handler is installed, every engine call of a server connection
// (the form host[/port]:path) made on the application's thread runs on a
// thread of that connection's own while the application's thread waits for
// it. One call at a time, in the order they are made, so the engine sees
// one attachment used by one thread at a time and the statements in the
// caller's order. A call that has not answered within the notice delay
// (half a second) is handed to the handler as a PendingCall: the handler
// shows the user that the program waits and offers to cancel, and returns
// once the call has finished (it keeps the application's event loop running
// meanwhile, so windows repaint). Calls of the embedded engine, calls from
// other threads and all calls while no handler is installed run directly on
// the caller's thread.
#include "fbdata/Export.h"

#include <QObject>

#include <functional>
#include <memory>

namespace fbd {

namespace detail { struct CallState; }

class FBDATA_EXPORT PendingCall : public QObject
{
    Q_OBJECT
public:
    ~PendingCall() override;
    bool isFinished() const;
    // Asks the server to cancel the waiting call (the call then fails with
    // the engine's "operation was cancelled"). When the server does not
    // answer that either within the cancel grace time, this side closes the
    // connection: the call fails as on a lost connection, and the next use
    // of the connection attaches again.
    void cancel();
    bool cancelRequested() const { return m_cancelRequested; }

signals:
    // Emitted on the application's thread when the call has finished.
    void finished();

private:
    friend void runWaited(class Connection *, const std::function<void()> &);
    explicit PendingCall(std::shared_ptr<detail::CallState> state, Connection *connection);
    void closeConnectionNow();

    std::shared_ptr<detail::CallState> m_state;
    Connection *m_connection;
    bool m_cancelRequested = false;
};

using WaitHandler = std::function<void(PendingCall &)>;

// Installs the handler (empty to remove: calls run directly again); returns
// the previous one.
FBDATA_EXPORT WaitHandler setWaitHandler(WaitHandler handler);
// How long a call may take before the handler is called (default 500 ms),
// and how long a cancelled call may take to end before its connection is
// closed on this side (default 1500 ms).
FBDATA_EXPORT void setWaitTimes(int noticeDelayMs, int cancelGraceMs);

// Runs job as an engine call of connection c: on the connection's own
// thread when the rules above say so (the caller waits, with the notice
// when it takes long), else right here. The job must not throw.
FBDATA_EXPORT void runWaited(Connection *c, const std::function<void()> &job);

} // namespace fbd
