/*
 * Runs SQL scripts on a session one statement at a time, and builds new databases by running as
 * many of the built-in scripts as the seed level asks for. The public functions open a session,
 * pass it to the detail functions and detach it once these return normally. On failure the
 * exception reaches the caller after a rollback or, for a new database, its removal has been
 * tried.
 */
#include "demodb/DemoDb.h"
#include "demodb/Script.h"

#include "DemoDbInternal.h"

#include <filesystem>
#include <system_error>

namespace demodb {

namespace detail {

namespace {

// Going through u8string marks the bytes as UTF-8; a path built from the plain string would be
// read in the platform's narrow encoding, which on Windows is usually a code page.
std::filesystem::path fsPath(const std::string &utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace

void runScript(Session &session, std::string_view scriptText, std::string_view scriptName)
{
    // The whole text is split before anything runs, so a syntax the splitter refuses on the last
    // line still leaves the database unchanged.
    const std::vector<ScriptStatement> statements = splitScript(scriptText, scriptName);
    const std::string name(scriptName);
    try {
        for (const ScriptStatement &s : statements) {
            const std::string where = name + ":" + std::to_string(s.line);
            switch (s.kind) {
            case ScriptStatement::Kind::Commit:
                session.commit();
                break;
            case ScriptStatement::Kind::Rollback:
                session.rollback();
                break;
            case ScriptStatement::Kind::Sql: {
                Statement stmt = [&] {
                    try {
                        return session.prepare(s.text);
                    } catch (const Error &e) {
                        // Passes on message(), not what(), which already holds the combined text.
                        throw Error(e.message(), where, s.text, e.engineCode());
                    }
                }();
                // The type is known only once prepared; checking here refuses a query before it
                // executes.
                if (stmt.type() == isc_info_sql_stmt_select || stmt.type() == isc_info_sql_stmt_select_for_upd)
                    throw Error("a script statement may not return rows", where, s.text);
                try {
                    stmt.execute();
                } catch (const Error &e) {
                    throw Error(e.message(), where, s.text, e.engineCode());
                }
                // As isql with AUTODDL: later statements see the new objects.
                if (stmt.type() == isc_info_sql_stmt_ddl) {
                    // This also commits earlier uncommitted rows: after INSERT, CREATE TABLE and a
                    // failing INSERT, the first two stay.
                    try {
                        session.commit();
                    } catch (const Error &e) {
                        throw Error(e.message(), where, s.text, e.engineCode());
                    }
                }
                break;
            }
            }
        }
        session.commit();
    } catch (...) {
        try {
            session.rollback();
        } catch (const Error &) {
            // the first failure is the one worth reporting
        }
        throw;
    }
}

// Each script commits at its end, so a rollback in a later one cannot undo the earlier ones;
// createSeeded drops the whole database instead.
void seed(Session &session, Seed seedLevel)
{
    const auto run = [&](Script script) {
        runScript(session, scriptText(script), scriptFileName(script));
    };
    if (seedLevel == Seed::Empty)
        return;
    run(Script::Schema);
    if (seedLevel == Seed::SchemaOnly)
        return;
    run(Script::Divisions);
    run(Script::Dictionaries);
    if (seedLevel == Seed::Dictionaries)
        return;
    run(Script::DemoData);
}

Session createSeeded(const std::string &path, Seed seedLevel, const CreateParams &params, const char *charset)
{
    // The engine refuses an existing file as well; checking first keeps the
    // clean-up below from ever touching a file that was there before.
    std::error_code ec;
    // With the error code, a failed check yields false instead of throwing, and creation goes on
    // to the engine's own check.
    if (std::filesystem::exists(fsPath(path), ec))
        throw Error("the file already exists", "creating database " + path);

    Session session = Session::create(path, params, charset);
    try {
        seed(session, seedLevel);
    } catch (...) {
        try {
            session.dropDatabase();
        } catch (const Error &) {
            // keep the original failure
        }
        throw;
    }
    return session;
}

} // namespace detail

void createDatabase(const std::string &path, Seed seed)
{
    detail::Session session = detail::createSeeded(path, seed, detail::CreateParams{kPageSize, true});
    session.detach();
}

void runScript(const std::string &path, std::string_view scriptText, std::string_view scriptName)
{
    detail::Session session = detail::Session::attach(path);
    detail::runScript(session, scriptText, scriptName);
    session.detach();
}

std::string_view scriptText(Script script)
{
    // The enum value is the index, so the table must keep the order of Script: Dictionaries is
    // entry 2.
    const auto &s = detail::kEmbeddedScripts[static_cast<int>(script)];
    return {s.text, s.size};
}

std::string_view scriptFileName(Script script)
{
    return detail::kEmbeddedScripts[static_cast<int>(script)].fileName;
}

} // namespace demodb
