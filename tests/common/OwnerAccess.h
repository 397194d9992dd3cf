#pragma once
// Whether a file or folder is open to its owner only, as the system keeps
// it: OwnerAccess_posix.cpp (the permission bits), OwnerAccess_win.cpp (the
// access list).
#include <QString>

namespace testsupport {

// True when nobody but the current user, its owner, may read or write it:
// on Linux no group or other permission bit; on Windows an access list
// whose every allowing entry is for the current user or the operating
// system itself (LocalSystem; Wine shows the permission bits of the Linux
// file that way). Otherwise false, with what was found in why.
bool ownerOnly(const QString &path, QString *why = nullptr);

} // namespace testsupport
