/*
 * Creates files and folders under random names, with the security attributes that OwnerOnly
 * supplies. Both public functions hand createUnique a small callback that tries one name; the
 * shared loop picks the names, retries on collisions and reports the error. An empty path means
 * failure.
 */
#include "native/TempFile.h"
#include "native/OwnerOnly.h"

#include "WinText.h"

#include <random>

#include <windows.h>

namespace native {

namespace {

std::wstring randomLetters()
{
    static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 gen{std::random_device{}()};
    // The array has 62 letters and a NUL, 63 elements, and the upper bound is inclusive: minus 2
    // gives 61, the last letter, and keeps the NUL out.
    std::uniform_int_distribution<int> pick(0, int(sizeof letters / sizeof *letters) - 2);
    std::wstring s;
    for (int i = 0; i < 6; ++i)
        s += letters[pick(gen)];
    return s;
}

// Create returns true once the entry exists; on false it must leave the reason in GetLastError,
// which decides whether another name is tried.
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
        // Only a taken name is worth another try: files report ERROR_FILE_EXISTS, folders
        // ERROR_ALREADY_EXISTS. Other errors, such as a missing parent folder, would repeat for
        // every name.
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

std::filesystem::path systemTempFolder()
{
    wchar_t windows[MAX_PATH + 1];
    const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
    // Zero means failure, and a result above MAX_PATH is the size needed, not a length written; in
    // both cases the buffer must not be used.
    if (n == 0 || n > MAX_PATH)
        return std::filesystem::path(L"C:\\Windows\\Temp");
    return std::filesystem::path(std::wstring(windows, n)) / L"Temp";
}

} // namespace native
