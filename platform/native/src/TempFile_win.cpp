#include "native/TempFile.h"

#include "WinText.h"

#include <random>

#include <windows.h>
#include <sddl.h>

namespace native {

namespace {

// A security descriptor whose protected access list gives the current user
// full access and nobody else any (nothing inherited from the folder).
class OwnerOnly
{
public:
    OwnerOnly()
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::string buffer(size, '\0');
        wchar_t *sid = nullptr;
        if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)
            && ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &sid)) {
            const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
            LocalFree(sid);
            ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                 &m_descriptor, nullptr);
        }
        CloseHandle(token);
    }
    ~OwnerOnly()
    {
        if (m_descriptor)
            LocalFree(m_descriptor);
    }
    OwnerOnly(const OwnerOnly &) = delete;
    OwnerOnly &operator=(const OwnerOnly &) = delete;

    // Null when the descriptor could not be made: nothing is created then.
    SECURITY_ATTRIBUTES *attributes()
    {
        if (!m_descriptor)
            return nullptr;
        m_attributes = {sizeof m_attributes, m_descriptor, FALSE};
        return &m_attributes;
    }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes{};
};

std::wstring randomLetters()
{
    static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, int(sizeof letters / sizeof *letters) - 2);
    std::wstring s;
    for (int i = 0; i < 6; ++i)
        s += letters[pick(gen)];
    return s;
}

template <typename Create>
std::filesystem::path createUnique(const std::filesystem::path &folder, const std::string &prefix,
                                   const std::string &suffix, std::string *error, Create create)
{
    OwnerOnly owner;
    SECURITY_ATTRIBUTES *sa = owner.attributes();
    if (!sa) {
        if (error)
            *error = systemMessage(GetLastError());
        return {};
    }
    const std::wstring head = widen(prefix);
    const std::wstring tail = widen(suffix);
    DWORD last = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path path = folder / (head + randomLetters() + tail);
        if (create(path, sa))
            return path;
        last = GetLastError();
        if (last != ERROR_FILE_EXISTS && last != ERROR_ALREADY_EXISTS)
            break;
    }
    if (error)
        *error = systemMessage(last);
    return {};
}

} // namespace

std::filesystem::path createUniqueFile(const std::filesystem::path &folder, const std::string &prefix,
                                       const std::string &suffix, std::string *error)
{
    return createUnique(folder, prefix, suffix, error, [](const std::filesystem::path &p, SECURITY_ATTRIBUTES *sa) {
        // CREATE_NEW fails when the name exists: the file is ours alone.
        HANDLE h = CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, sa, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(h);
        return true;
    });
}

std::filesystem::path createUniqueFolder(const std::filesystem::path &folder, const std::string &prefix,
                                         std::string *error)
{
    return createUnique(folder, prefix, std::string(), error,
                        [](const std::filesystem::path &p, SECURITY_ATTRIBUTES *sa) {
                            return CreateDirectoryW(p.c_str(), sa) != 0;
                        });
}

} // namespace native
