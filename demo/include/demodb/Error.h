#pragma once
// The one exception type of the demo-database library.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace demodb {

// A failure while creating or filling a database. what() is the whole text
// (where it happened, the engine's formatted message and the statement);
// the parts are kept separately as well.
class Error : public std::runtime_error {
public:
    // `message` is the engine's formatted status or our own description;
    // `where` names the script and line ("schema.sql:42") or the step;
    // `statement` is the SQL that failed, if any; `engineCode` is the
    // engine's first error code (isc_...), 0 when the error is our own.
    explicit Error(std::string message, std::string where = {}, std::string statement = {},
                   std::intptr_t engineCode = 0);

    const std::string &message() const noexcept { return m_message; }
    const std::string &where() const noexcept { return m_where; }
    const std::string &statement() const noexcept { return m_statement; }
    std::intptr_t engineCode() const noexcept { return m_engineCode; }

private:
    std::string m_message;
    std::string m_where;
    std::string m_statement;
    std::intptr_t m_engineCode = 0;
};

} // namespace demodb
