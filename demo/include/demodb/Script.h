#pragma once
// Splits an isql-style SQL script into the statements to run.

#include "demodb/Error.h"

#include <string>
#include <string_view>
#include <vector>

namespace demodb {

struct ScriptStatement {
    enum class Kind {
        Sql,      // a statement for the engine; text without its terminator
        Commit,   // COMMIT [WORK] [RETAIN]
        Rollback, // ROLLBACK [WORK]
    };
    Kind kind = Kind::Sql;
    std::string text; // leading comments and surrounding blanks removed
    int line = 0;     // 1-based line where the statement starts
};

// Understands the statement terminator and SET TERM, '--' and '/* */'
// comments, '...' and q'{...}' string literals and "..." identifiers (a
// terminator inside them does not count). SET TERM, SET NAMES UTF8,
// SET SQL DIALECT 3 and isql's own settings (SET ECHO, SET AUTODDL ...)
// yield no statement; SET GENERATOR and SET STATISTICS are SQL.
// Throws Error, naming `scriptName` and the line, for: an unterminated
// string, identifier, comment or final statement; SET NAMES with another
// character set than UTF8; another dialect than 3; SET TRANSACTION; and isql
// commands that this runner cannot carry out (CONNECT, CREATE/DROP DATABASE,
// INPUT, OUTPUT, SHOW, QUIT, EXIT and the like).
std::vector<ScriptStatement> splitScript(std::string_view script,
                                         std::string_view scriptName = "script");

} // namespace demodb
