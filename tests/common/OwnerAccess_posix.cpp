/*
 * Judges a path by its owner and permission bits, taken through stat, so a symbolic link is judged
 * by its target.
 */
#include "OwnerAccess.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

bool ownerOnly(const QString &path, QString *why)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (why)
            *why = QStringLiteral("cannot stat %1").arg(path);
        return false;
    }
    // Mode 0640 fails, since 0640 & 077 leaves 040; 0600 and 0700 pass.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        if (why)
            *why = QStringLiteral("mode %1, owner %2").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')).arg(st.st_uid);
        return false;
    }
    return true;
}

} // namespace testsupport
