#pragma once
// Loading a shared library at run time and finding the file that holds a
// piece of code: dlopen/dladdr on Linux, LoadLibraryW/GetModuleFileNameW on
// Windows.
#include <filesystem>
#include <string>

namespace native {

// Loads the library with every symbol resolved now, and on Linux without
// making its symbols visible to libraries loaded later. Null on failure,
// with the system's reason (UTF-8) in `error`.
void *loadLibrary(const std::filesystem::path &file, std::string *error);

// The address of an exported function or object, or null.
void *findSymbol(void *library, const char *name);

// Gives up one load of the library.
void unloadLibrary(void *library);

// The full (long, absolute) path of the library or program whose code or
// data holds `address`; empty when the system cannot tell.
std::filesystem::path fileContaining(const void *address);

} // namespace native
