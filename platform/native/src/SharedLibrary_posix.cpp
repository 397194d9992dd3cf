/*
 * Loads shared libraries, finds their symbols and names the file behind an address, through the dl
 * functions. A null handle from a failed load passes harmlessly through findSymbol and
 * unloadLibrary.
 */
#include "native/SharedLibrary.h"

#include <climits>
#include <cstdlib>

#include <dlfcn.h>

namespace native {

void *loadLibrary(const std::filesystem::path &file, std::string *error)
{
    dlerror();
    // The absolute path contains a slash, so dlopen opens this file instead of searching the
    // library path for a bare name.
    void *handle = dlopen(std::filesystem::absolute(file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const char *why = dlerror();
        *error = why ? why : "dlopen failed";
    }
    return handle;
}

void *findSymbol(void *library, const char *name)
{
    return library ? dlsym(library, name) : nullptr;
}

void unloadLibrary(void *library)
{
    if (library)
        dlclose(library);
}

std::filesystem::path fileContaining(const void *address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname)
        return {};
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(info.dli_fname, ec);
    if (!ec)
        return canonical;
    return std::filesystem::absolute(info.dli_fname, ec);
}

} // namespace native
