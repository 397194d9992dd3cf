/*
 * Swaps the one shared trace handler and returns the previous one, so a caller can restore it.
 */
#include "fbdata/Trace.h"

namespace fbd {

namespace detail {
TraceHandler g_traceHandler;
} // namespace detail

TraceHandler setTraceHandler(TraceHandler handler)
{
    TraceHandler previous = std::move(detail::g_traceHandler);
    detail::g_traceHandler = std::move(handler);
    return previous;
}

} // namespace fbd
