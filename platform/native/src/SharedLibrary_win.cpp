/*
 * Loads DLLs, finds their functions and names the module file behind an address. The opaque
 * pointer from loadLibrary is the HMODULE that findSymbol and unloadLibrary cast back, and both
 * accept null.
 */
#include "native/SharedLibrary.h"

#include "WinText.h"

#include <windows.h>

namespace native {

void *loadLibrary(const std::filesystem::path &file, std::string *error)
{
    // The library's own folder is searched for the libraries it needs.
    const std::filesystem::path full = std::filesystem::absolute(file);
    HMODULE handle = LoadLibraryExW(full.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!handle && GetLastError() == ERROR_INVALID_PARAMETER) // systems without the search flags
        handle = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // After a retry this is the error of the second attempt.
    if (!handle && error)
        *error = systemMessage(GetLastError());
    return reinterpret_cast<void *>(handle);
}

void *findSymbol(void *library, const char *name)
{
    if (!library)
        return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void unloadLibrary(void *library)
{
    if (library)
        FreeLibrary(static_cast<HMODULE>(library));
}

std::filesystem::path fileContaining(const void *address)
{
    HMODULE module = nullptr;
    // The reference count stays unchanged, so this handle must not be passed to FreeLibrary.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return {};
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, name.data(), DWORD(name.size()));
        if (n == 0)
            return {};
        // A truncated name returns the full buffer size, so only a smaller n is complete;
        // otherwise the buffer grows from 260 to 520 and so on.
        if (n < name.size()) {
            name.resize(n);
            break;
        }
        name.resize(name.size() * 2);
    }
    // The long form of every part (no 8.3 short names).
    const DWORD n = GetLongPathNameW(name.c_str(), nullptr, 0);
    // This count includes the terminating NUL, the second call's does not, hence m < n. On failure
    // the name is returned as the module reported it.
    if (n > 0) {
        std::wstring longName(n, L'\0');
        const DWORD m = GetLongPathNameW(name.c_str(), longName.data(), n);
        if (m > 0 && m < n) {
            longName.resize(m);
            return longName;
        }
    }
    return name;
}

} // namespace native
