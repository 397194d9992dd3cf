#pragma once
// Where the tests point the temporary folder that Qt and the system hand
// out (QDir::tempPath): TempFolder_posix.cpp, TempFolder_win.cpp.

namespace testsupport {

// The environment variable that names it: TMPDIR on Linux; TMP on Windows,
// the first that GetTempPath reads.
const char *tempFolderVariable();

} // namespace testsupport
