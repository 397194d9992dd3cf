#pragma once
// Throw-away folders and small query helpers for the demo database tests.

#include "Session.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace demotest {

// A fresh folder under the system temporary folder, removed with all its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    std::string file(const std::string &name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// The single value of a one-row, one-column query ("" for null).
std::string scalar(demodb::detail::Session &db, const std::string &sql,
                   const std::vector<demodb::detail::Value> &params = {});

// The first column of every row of a query.
std::vector<std::string> column(demodb::detail::Session &db, const std::string &sql,
                                const std::vector<demodb::detail::Value> &params = {});

// Runs a program (no shell) with its output sent to files; returns its exit
// code, or -1 when it could not be started.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
RunResult runProgram(const std::vector<std::string> &argv, const std::filesystem::path &workDir);

// Full path of a program found on PATH, or empty.
std::string findOnPath(const std::string &program);

} // namespace demotest
