/*
 * Gives the Windows build its variable name as a static string.
 */
#include "TempFolder.h"

namespace testsupport {

const char *tempFolderVariable() { return "TMP"; }

} // namespace testsupport
