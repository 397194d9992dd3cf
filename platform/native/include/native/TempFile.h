#pragma once
// Creating a file or folder of a new, unique name, exclusively (it did not
// exist before, so nobody could have planted it) and open to its owner
// only: mkstemps/mkdtemp with mode 0600/0700 on Linux, CREATE_NEW /
// CreateDirectoryW with a protected access list naming only the current
// user on Windows.
#include <filesystem>
#include <string>

namespace native {

// Creates <folder>/<prefix>XXXXXX<suffix>, XXXXXX being six letters and
// digits chosen at random, and closes it. The path, or empty with the
// system's reason (UTF-8) in `error`.
std::filesystem::path createUniqueFile(const std::filesystem::path &folder, const std::string &prefix,
                                       const std::string &suffix, std::string *error);

// The same for a folder <folder>/<prefix>XXXXXX.
std::filesystem::path createUniqueFolder(const std::filesystem::path &folder, const std::string &prefix,
                                         std::string *error);

// The system's own temporary folder, for when the user's names no folder:
// /tmp on Linux, the Temp folder of the Windows folder on Windows.
std::filesystem::path systemTempFolder();

} // namespace native
