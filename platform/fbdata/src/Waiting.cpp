#include "fbdata/Waiting.h"

#include "CallWorker.h"
#include "Engine.h"
#include "fbdata/Connection.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>

namespace fbd {

namespace {

std::mutex g_handlerMutex;
WaitHandler g_handler;
std::atomic<int> g_noticeDelayMs{500};
std::atomic<int> g_cancelGraceMs{1500};

WaitHandler currentHandler()
{
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    return g_handler;
}

// Only the application's thread waits with a notice; a call of the embedded
// engine cannot wait on a link.
bool runsOnItsThread(Connection *c)
{
    if (!c || !Connection::isServerName(c->databaseName()))
        return false;
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    return bool(g_handler);
}

} // namespace

namespace detail {

CallWorker::CallWorker() : m_thread([this] { run(); }) {}

CallWorker::~CallWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void CallWorker::post(std::shared_ptr<CallState> call)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A call made while another waits (from an event its notice let through)
    // runs after it, in order.
    m_changed.wait(lock, [this] { return !m_call; });
    m_call = std::move(call);
    m_changed.notify_all();
}

void CallWorker::run()
{
    for (;;) {
        std::shared_ptr<CallState> call;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || m_call; });
            if (!m_call)
                return;
            call = m_call;
        }
        call->job();
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            call->done = true;
            if (PendingCall *notice = call->notice)
                QMetaObject::invokeMethod(notice, [notice] { emit notice->finished(); }, Qt::QueuedConnection);
        }
        call->changed.notify_all();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_call.reset();
        }
        m_changed.notify_all();
    }
}

} // namespace detail

WaitHandler setWaitHandler(WaitHandler handler)
{
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    WaitHandler previous = std::move(g_handler);
    g_handler = std::move(handler);
    return previous;
}

void setWaitTimes(int noticeDelayMs, int cancelGraceMs)
{
    g_noticeDelayMs.store(noticeDelayMs);
    g_cancelGraceMs.store(cancelGraceMs);
}

PendingCall::PendingCall(std::shared_ptr<detail::CallState> state, Connection *connection)
    : m_state(std::move(state)), m_connection(connection)
{
}

PendingCall::~PendingCall() = default;

bool PendingCall::isFinished() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->done;
}

void PendingCall::cancel()
{
    if (m_cancelRequested)
        return;
    m_cancelRequested = true;
    Firebird::IAttachment *att = m_connection->m_attachment;
    if (!att)
        return; // still attaching: nothing to cancel on the server
    // Both on threads of their own: on a stalled link the request to the
    // server may itself not get through, and the window must not wait on
    // it. The attachment is held until both have run.
    att->addRef();
    att->addRef();
    std::thread([att] {
        detail::Status st;
        try {
            att->cancelOperation(&st, fb_cancel_raise);
        } catch (...) {
        }
        att->release();
    }).detach();
    const int grace = g_cancelGraceMs.load();
    std::thread([att, state = m_state, grace] {
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            if (state->changed.wait_for(lock, std::chrono::milliseconds(grace), [&] { return state->done; })) {
                lock.unlock();
                att->release();
                return;
            }
        }
        detail::Status st;
        try {
            att->cancelOperation(&st, fb_cancel_abort);
        } catch (...) {
        }
        att->release();
    }).detach();
}

void PendingCall::closeConnectionNow()
{
    Firebird::IAttachment *att = m_connection->m_attachment;
    if (!att)
        return;
    detail::Status st;
    try {
        att->cancelOperation(&st, fb_cancel_abort);
    } catch (...) {
    }
}

void runWaited(Connection *c, const std::function<void()> &job)
{
    if (!runsOnItsThread(c)) {
        job();
        return;
    }
    auto call = std::make_shared<detail::CallState>();
    call->job = job;
    c->callWorker().post(call);
    {
        // Up to the notice delay the window simply waits, as for a call
        // of the embedded engine.
        std::unique_lock<std::mutex> lock(call->mutex);
        if (call->changed.wait_for(lock, std::chrono::milliseconds(g_noticeDelayMs.load()),
                                   [&] { return call->done; }))
            return;
    }
    PendingCall pending(call, c);
    {
        std::lock_guard<std::mutex> lock(call->mutex);
        if (!call->done)
            call->notice = &pending;
    }
    if (!pending.isFinished())
        if (WaitHandler handler = currentHandler())
            handler(pending);
    std::unique_lock<std::mutex> lock(call->mutex);
    call->notice = nullptr;
    if (!call->done) {
        // The handler gave up waiting (its event loop was ended): the call's
        // connection is closed on this side, which ends the call.
        lock.unlock();
        pending.closeConnectionNow();
        lock.lock();
        call->changed.wait(lock, [&] { return call->done; });
    }
}

} // namespace fbd
