#pragma once
// Creates the property-management database that the host and the tests use:
// the schema of the tables the enterprise information module works on and,
// on request, recognisable seed data. The SQL scripts are built into the
// library, so callers need no file paths.
//
// Databases are made with the embedded engine in this process (a plain file
// path; no server). The engine opens a file for one process at a time, so a
// database must not be open elsewhere while these functions work on it, and
// another process can open it only after they have returned.

#include "demodb/Error.h"

#include <string>
#include <string_view>

namespace demodb {

// How much a new database holds.
enum class Seed {
    Empty,        // no tables: only the database itself (GBK, dialect 3)
    SchemaOnly,   // every table and the ltrim/rtrim functions, no rows
    Dictionaries, // schema, divisions and the other dictionaries; host tables,
                  // the enterprise record, funds and pictures empty
    Demo,         // dictionaries plus one enterprise with staff, roles,
                  // management systems, projects, funds and four empty
                  // picture slots
};

// The scripts built into the library, in the order they are run.
enum class Script {
    Schema,       // schema.sql
    Divisions,    // seed-divisions.sql: provinces, cities, regions
    Dictionaries, // seed-dictionaries.sql: registration types and the rest
    DemoData,     // seed-demo.sql: the demonstration enterprise
};

// Page size of databases made by createDatabase.
inline constexpr int kPageSize = 8192;

// Creates a new database file at `path` with default character set GBK,
// SQL dialect 3, owned by the connecting user (ISC_USER or the operating-
// system user), and fills it as `seed` says. Fails when the
// file already exists (it is left untouched). When filling fails, the new
// file is removed again. Throws Error.
void createDatabase(const std::string &path, Seed seed = Seed::Demo);

// Runs a script on the existing database at `path`, as isql would with
// AUTODDL on: statements end with the current terminator (SET TERM changes
// it), data-definition statements are committed as they run, COMMIT and
// ROLLBACK end the current transaction, and the end of the script commits.
// The script text is UTF-8 (SET NAMES UTF8, or no SET NAMES). Other isql
// settings (SET ECHO and the like) are ignored; isql commands that would
// leave the database (CONNECT, CREATE DATABASE, INPUT, SHOW ...) and queries
// that return rows are refused. On a failure the current transaction is
// rolled back and Error names `scriptName` and the line of the statement;
// what earlier COMMITs and definitions made stays.
void runScript(const std::string &path, std::string_view scriptText,
               std::string_view scriptName = "script");

// The text and file name of a built-in script.
std::string_view scriptText(Script script);
std::string_view scriptFileName(Script script);

} // namespace demodb
