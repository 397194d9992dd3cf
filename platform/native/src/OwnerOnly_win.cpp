/*
 * Builds the descriptor in the constructor: the user's SID is read from the process token, put
 * into an SDDL text and converted. A failure at any step leaves m_descriptor null, and
 * attributes() then returns null.
 */
#include "native/OwnerOnly.h"

#include <sddl.h>

#include <string>

namespace native {

OwnerOnly::OwnerOnly()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return;
    DWORD size = 0;
    // This first call only asks for the size of the buffer.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    wchar_t *sid = nullptr;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)
        && ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &sid)) {
        const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
        LocalFree(sid);
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &m_descriptor,
                                                             nullptr);
    }
    CloseHandle(token);
}

OwnerOnly::~OwnerOnly()
{
    if (m_descriptor)
        LocalFree(m_descriptor);
}

SECURITY_ATTRIBUTES *OwnerOnly::attributes()
{
    if (!m_descriptor)
        return nullptr;
    m_attributes = {sizeof m_attributes, m_descriptor, FALSE};
    // Points into this object, which must outlive its use.
    return &m_attributes;
}

} // namespace native
