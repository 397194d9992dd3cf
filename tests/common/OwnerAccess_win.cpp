/*
 * Reads the access list of a path and compares the SID of its allowing entries with those of the
 * current user and LocalSystem. The list is walked to its end even after a foreign entry, so the
 * reason handed back names each one found. Failures before the walk end in the same way, as false
 * with a reason.
 */
#include "OwnerAccess.h"

#include <QDir>

#include <string>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace testsupport {

namespace {

std::string currentUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    // This first call only asks for the size needed; it fails by design, and a size left at 0
    // makes the result empty.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    const bool ok = size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    return ok ? buffer : std::string();
}

QString sidText(PSID sid)
{
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return QStringLiteral("?");
    const QString s = QString::fromWCharArray(text);
    LocalFree(text);
    return s;
}

} // namespace

bool ownerOnly(const QString &path, QString *why)
{
    // Always returns false, so a failing path can store its reason and leave in one statement.
    auto fail = [&](const QString &what) {
        if (why)
            *why = what;
        return false;
    };
    const std::string user = currentUser();
    if (user.empty())
        return fail(QStringLiteral("no token of the current user"));
    PSID me = reinterpret_cast<const TOKEN_USER *>(user.data())->User.Sid;
    const QString native = QDir::toNativeSeparators(path);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // On success dacl points into the descriptor sd and is not an allocation of its own. It may
    // still be null, which means that access is unrestricted.
    const DWORD err = GetNamedSecurityInfoW(reinterpret_cast<LPCWSTR>(native.utf16()), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd);
    if (err != ERROR_SUCCESS)
        return fail(QStringLiteral("no access list of %1 (error %2)").arg(path).arg(err));
    QString found;
    bool only = dacl != nullptr; // no list at all: everybody may
    // The operating system itself (LocalSystem) is nobody else.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID system = nullptr;
    AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system);
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            continue;
        const auto *header = static_cast<const ACE_HEADER *>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue; // a denial takes nothing away from the owner-only rule
        PSID who = &static_cast<ACCESS_ALLOWED_ACE *>(ace)->SidStart;
        // If the LocalSystem SID could not be made, system is null and its entries count as
        // foreign.
        if (!EqualSid(me, who) && !(system && EqualSid(system, who))) {
            only = false;
            found += QStringLiteral("entry %1 allows %2; ").arg(i).arg(sidText(who));
        }
    }
    if (dacl && dacl->AceCount == 0)
        found += QStringLiteral("an empty list; ");
    if (system)
        FreeSid(system);
    // Released only after the walk, because dacl lies inside it; found holds its own text.
    LocalFree(sd);
    // When only is false, found is empty just in the case of a null list, as each foreign entry
    // adds its text.
    return only ? true : fail(found.isEmpty() ? QStringLiteral("no access list") : found);
}

} // namespace testsupport
