#pragma once
// Access to the engine's interfaces and the one place where engine status
// becomes fbd::Error.
#include "fbdata/Error.h"

#include <firebird/Interface.h>

#include <QString>

namespace fbd::detail {

Firebird::IMaster *master();
Firebird::IUtil *util();

// Builds an Error from an engine status vector.
Error errorFrom(const Firebird::IStatus *status, const QString &sql);

// A status object for one call sequence; engine failures throw
// Firebird::FbException, which `guard` turns into fbd::Error.
class Status
{
public:
    Status() : m_wrapper(master()->getStatus()) {}
    ~Status() { m_wrapper.dispose(); }
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;
    Firebird::ThrowStatusWrapper *operator&() { return &m_wrapper; }
    Firebird::ThrowStatusWrapper &wrapper() { return m_wrapper; }

private:
    Firebird::ThrowStatusWrapper m_wrapper;
};

// Runs f(status) and converts engine exceptions into fbd::Error carrying sql.
template <typename F>
auto guard(const QString &sql, F &&f) -> decltype(f(std::declval<Firebird::ThrowStatusWrapper *>()))
{
    Status st;
    try {
        return f(&st);
    } catch (const Firebird::FbException &e) {
        throw errorFrom(e.getStatus(), sql);
    }
}

// Engine character set ids that matter here.
enum CharSetId { CS_NONE = 0, CS_OCTETS = 1, CS_ASCII = 2, CS_UNICODE_FSS = 3, CS_UTF8 = 4, CS_GBK = 67 };
int bytesPerChar(unsigned charSet);

} // namespace fbd::detail
