/*
 * Builds what() as "where: message" with the SQL statement on a second line, leaving out empty
 * parts and cutting a statement over 300 bytes.
 */
#include "demodb/Error.h"

namespace demodb {

namespace {

std::string compose(const std::string &message, const std::string &where, const std::string &statement)
{
    std::string text;
    if (!where.empty())
        text = where + ": ";
    text += message;
    if (!statement.empty()) {
        constexpr std::size_t shown = 300;
        text += "\nStatement: ";
        text += statement.size() > shown ? statement.substr(0, shown) + "..." : statement;
    }
    return text;
}

} // namespace

// The base class is initialised first, so compose() reads the arguments before the members move
// from them.
Error::Error(std::string message, std::string where, std::string statement, std::intptr_t engineCode)
    : std::runtime_error(compose(message, where, statement)),
      m_message(std::move(message)),
      m_where(std::move(where)),
      m_statement(std::move(statement)),
      m_engineCode(engineCode)
{
}

} // namespace demodb
