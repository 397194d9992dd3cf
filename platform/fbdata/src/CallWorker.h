#pragma once
// The thread of a server connection on which its engine calls run while a
// wait handler is installed (see fbdata/Waiting.h), and the state one call
// shares between that thread, the waiting thread and a cancel.
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace fbd {
class Connection;
class PendingCall;
void runWaited(Connection *c, const std::function<void()> &job);
}

namespace fbd::detail {

struct CallState
{
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> job;
    bool done = false;
    PendingCall *notice = nullptr; // told when the call ends, while set
};

class CallWorker
{
public:
    CallWorker();
    ~CallWorker();
    CallWorker(const CallWorker &) = delete;
    CallWorker &operator=(const CallWorker &) = delete;

    // Hands a call to the thread; waits first while another call runs.
    void post(std::shared_ptr<CallState> call);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::shared_ptr<CallState> m_call;
    bool m_stop = false;
    std::thread m_thread;
};

// Runs f as an engine call of c (see runWaited) and gives back its result or
// rethrows what it threw.
template <typename F>
auto waited(Connection *c, F &&f) -> decltype(f())
{
    using R = decltype(f());
    std::exception_ptr failure;
    if constexpr (std::is_void_v<R>) {
        runWaited(c, [&] {
            try {
                f();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<R> result;
        runWaited(c, [&] {
            try {
                result.emplace(f());
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

} // namespace fbd::detail
