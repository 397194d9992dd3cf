#include "TestUtil.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace demotest {

TempDir::TempDir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "demodb-test-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = templ;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string scalar(demodb::detail::Session &db, const std::string &sql,
                   const std::vector<demodb::detail::Value> &params)
{
    const auto rows = db.query(sql, params);
    if (rows.size() != 1 || rows[0].size() != 1)
        throw std::runtime_error("expected one value from: " + sql);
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
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

RunResult runProgram(const std::vector<std::string> &argv, const std::filesystem::path &workDir)
{
    const std::string outFile = (workDir / "stdout.txt").string();
    const std::string errFile = (workDir / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    RunResult r;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return r;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    r.out = slurp(outFile);
    r.err = slurp(errFile);
    return r;
}

std::string findOnPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

} // namespace demotest
