#pragma once
// Running another program to its end: posix_spawn/waitpid on Linux,
// CreateProcessW/WaitForSingleObject on Windows.
#include <filesystem>
#include <string>
#include <vector>

namespace native {

// Runs argv[0] (a path) with the arguments argv[1..], its standard input
// empty, its output and errors written to the two files, and waits for it.
// The exit code, or -1 when it could not be started or did not exit by
// itself (a signal on Linux).
int runProgram(const std::vector<std::string> &argv, const std::filesystem::path &outFile,
               const std::filesystem::path &errFile);

// The program of that name in a folder of PATH (on Windows also with
// ".exe"), or empty.
std::filesystem::path findProgram(const std::string &name);

// A child process of a test ends with its parent (Linux: the parent-death
// signal; Windows has no such thing, and the test's job ends its children).
void endWithParent();

// Ends the calling process at once, with no clean-up of any kind (as
// SIGKILL does).
[[noreturn]] void killThisProcess();

} // namespace native
