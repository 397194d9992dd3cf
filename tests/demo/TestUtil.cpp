/*
 * Gives the tests scratch folders, flattens query results to plain strings, and runs programs
 * whose output is read back from files. Failures while setting up a folder or reading a single
 * value are thrown as runtime_error, so a test stops there instead of going on with bad data.
 */
#include "TestUtil.h"

#include "native/Process.h"
#include "native/TempFile.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace demotest {

TempDir::TempDir()
{
    std::string why;
    m_path = native::createUniqueFolder(std::filesystem::temp_directory_path(), "demodb-test-", &why);
    if (m_path.empty())
        throw std::runtime_error("cannot create a temporary folder: " + why);
}

TempDir::~TempDir()
{
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string scalar(demodb::detail::Session &db, const std::string &sql,
                   const std::vector<demodb::detail::Value> &params)
{
    const auto rows = db.query(sql, params);
    if (rows.size() != 1 || rows[0].size() != 1)
        throw std::runtime_error("expected one value from: " + sql);
    // Null and an empty string both come back as "", so a test that must tell them apart needs to
    // ask in the SQL.
    return rows[0][0].value_or("");
}

std::vector<std::string> column(demodb::detail::Session &db, const std::string &sql,
                                const std::vector<demodb::detail::Value> &params)
{
    std::vector<std::string> out;
    for (const auto &row : db.query(sql, params))
        out.push_back(row.at(0).value_or(""));
    return out;
}

namespace {

std::string slurp(const std::filesystem::path &p)
{
    // Binary mode keeps line endings as written; a file that cannot be opened yields "".
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

RunResult runProgram(const std::vector<std::string> &argv, const std::filesystem::path &workDir)
{
    // The names are fixed, so programs running at the same time need separate folders.
    const std::filesystem::path outFile = workDir / "stdout.txt";
    const std::filesystem::path errFile = workDir / "stderr.txt";
    RunResult r;
    r.exitCode = native::runProgram(argv, outFile, errFile);
    r.out = slurp(outFile);
    r.err = slurp(errFile);
    return r;
}

std::string findOnPath(const std::string &program)
{
    return native::findProgram(program).string();
}

} // namespace demotest
