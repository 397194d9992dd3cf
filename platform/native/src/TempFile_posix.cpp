/*
 * Creates uniquely named files and folders below a folder the caller gives. The C library picks
 * the name and creates the entry in one step; on failure the path is empty and the reason goes to
 * `error`, if given.
 */
#include "native/TempFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace native {

std::filesystem::path createUniqueFile(const std::filesystem::path &folder, const std::string &prefix,
                                       const std::string &suffix, std::string *error)
{
    // The six X are replaced in place, so path then holds the final name. The suffix length tells
    // mkstemps where they end: 4 for ".txt".
    std::string path = (folder / (prefix + "XXXXXX" + suffix)).string();
    // mkstemps creates the file with O_EXCL and mode 0600.
    const int fd = ::mkstemps(path.data(), int(suffix.size()));
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return {};
    }
    ::close(fd);
    return path;
}

std::filesystem::path createUniqueFolder(const std::filesystem::path &folder, const std::string &prefix,
                                         std::string *error)
{
    std::string path = (folder / (prefix + "XXXXXX")).string();
    // mkdtemp creates the folder with mode 0700.
    if (!::mkdtemp(path.data())) {
        if (error)
            *error = std::strerror(errno);
        return {};
    }
    return path;
}

std::filesystem::path systemTempFolder()
{
    return "/tmp";
}

} // namespace native
