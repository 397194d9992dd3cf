// The termination watch on Windows: a console control handler and the end
// of the session seen through a native event filter.
#include "formkit/Termination.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <mutex>

#include <windows.h>

namespace fk {

namespace {

// The watcher alive now (one at a time), and a request that came before it.
std::mutex g_mutex;
TerminationWatcher *g_watcher = nullptr;
int g_pending = 0;
// Set when the watcher goes: the program's clean end is done.
HANDLE g_ended = nullptr;
// Set when the system ends the process once it has answered: the session
// ends, or the console was closed.
bool g_systemEnds = false;

void markSystemEnds()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_systemEnds = true;
}

void request(int signalNumber)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_pending)
        g_pending = signalNumber;
    if (g_watcher)
        QMetaObject::invokeMethod(g_watcher, "deliver", Qt::QueuedConnection, Q_ARG(int, signalNumber));
}

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI onConsoleControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        request(kInterrupt);
        return TRUE; // the program goes on and ends by itself
    case CTRL_CLOSE_EVENT:
        markSystemEnds();
        request(kHangUp);
        break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        markSystemEnds();
        request(kTerminate);
        break;
    default:
        return FALSE;
    }
    // Windows ends the process when this returns (or after its own time
    // limit): wait for the clean end, which ends the process anyway.
    if (g_ended)
        WaitForSingleObject(g_ended, 20000);
    return TRUE;
}

} // namespace

class TerminationWatcher::Native : public QAbstractNativeEventFilter
{
public:
    explicit Native(TerminationWatcher *watcher) : m_watcher(watcher) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override
    {
        if (eventType != "windows_generic_MSG" && eventType != "windows_dispatcher_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_CLOSE && !msg->hwnd) {
            // Asked to end politely by another program (QProcess::terminate,
            // as taskkill without /f for windows): a close request sent to the
            // program's main thread, which a program without windows of its
            // own (the offscreen platform) receives alone.
            m_watcher->deliver(kTerminate);
            return true;
        }
        if (msg->message == WM_QUERYENDSESSION) {
            // Agreed at once; the clean end starts now, and Windows is told
            // what the program is doing while it runs. (The program then
            // leaves its event loop: WM_ENDSESSION may never be read, and
            // the system ends the process once the session ends.)
            markSystemEnds();
            if (!m_blocking && msg->hwnd) {
                m_blocking = msg->hwnd;
                ShutdownBlockReasonCreate(m_blocking, L"正在关闭数据库连接");
            }
            m_watcher->deliver(kTerminate);
            if (result)
                *result = TRUE;
            return true;
        }
        if (msg->message == WM_ENDSESSION) {
            if (msg->wParam) {
                markSystemEnds();
                m_watcher->deliver(kTerminate);
            }
            if (result)
                *result = 0;
            return true;
        }
        return false;
    }

    ~Native() override
    {
        if (m_blocking)
            ShutdownBlockReasonDestroy(m_blocking);
    }

private:
    TerminationWatcher *m_watcher;
    HWND m_blocking = nullptr;
};

void blockTerminationSignals()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_ended)
        g_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

TerminationWatcher::TerminationWatcher(QObject *parent) : QObject(parent), m_native(new Native(this))
{
    if (auto *app = QCoreApplication::instance())
        app->installNativeEventFilter(m_native);
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_watcher = this;
    if (g_pending)
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection, Q_ARG(int, g_pending));
}

TerminationWatcher::~TerminationWatcher()
{
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (g_watcher == this)
            g_watcher = nullptr;
        if (g_ended)
            SetEvent(g_ended);
    }
    if (auto *app = QCoreApplication::instance())
        app->removeNativeEventFilter(m_native);
    delete m_native;
}

void endAfterCleanEnd(int status)
{
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_systemEnds)
            return;
    }
    std::fflush(nullptr);
    // Not ExitProcess: the libraries' own detach code (the teardown the
    // system would cut short) is not waited for either.
    TerminateProcess(GetCurrentProcess(), UINT(status));
}

void TerminationWatcher::deliver(int signalNumber)
{
    if (m_received)
        return; // already ending
    m_received = signalNumber;
    emit terminationRequested(m_received);
}

} // namespace fk
