/*
 * Gives the Linux build its variable name as a static string.
 */
#include "TempFolder.h"

namespace testsupport {

const char *tempFolderVariable() { return "TMPDIR"; }

} // namespace testsupport
