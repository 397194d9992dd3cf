// orvais-dbcheck: checks a host database for what the enterprise
// information module needs and, with --prepare, declares the ltrim/rtrim
// functions the module's area sums call so that they run here and fast.
#include "DbCheck.h"

#include "fbdata/Connection.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace {

void print(std::FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

const char *const kUsage =
    "用法：orvais-dbcheck [--prepare [--yes]] 数据库\n"
    "\n"
    "检查物业管理企业基本信息模块所需的表、列、函数、字典与磁盘结构版本。\n"
    "数据库：文件路径，或 主机[/端口]:路径；登录用户与口令取自 ISC_USER 与 ISC_PASSWORD。\n"
    "--prepare  把不能运行或较慢的 LTRIM、RTRIM 换成快速的 PSQL 函数（只改这两个函数，不动数据）。\n"
    "--yes      不再询问是否已经备份。\n"
    "退出状态：0 可以使用，1 不能使用，2 无法检查。\n";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool prepare = false, yes = false;
    QString location;
    const QStringList args = app.arguments().mid(1);
    for (const QString &a : args) {
        if (a == QLatin1String("--prepare")) {
            prepare = true;
        } else if (a == QLatin1String("--yes")) {
            yes = true;
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            print(stdout, QString::fromUtf8(kUsage));
            return 0;
        } else if (!a.startsWith(QLatin1Char('-')) && location.isEmpty()) {
            location = a;
        } else {
            print(stderr, QStringLiteral("orvais-dbcheck：不认识的参数 %1\n\n").arg(a) + QString::fromUtf8(kUsage));
            return 2;
        }
    }
    if (location.isEmpty()) {
        print(stderr, QString::fromUtf8(kUsage));
        return 2;
    }

    int status = 2;
    if (prepare) {
        print(stdout, QStringLiteral("修改前请先备份数据库，例如：gbak -b -user 用户名 -password 口令 %1 备份文件.fbk\n")
                          .arg(location));
        if (!yes && isatty(STDIN_FILENO)) {
            print(stdout, QStringLiteral("已经备份，继续修改吗？(y/N) "));
            char answer[16] = {};
            if (!std::fgets(answer, sizeof answer, stdin) || (answer[0] != 'y' && answer[0] != 'Y')) {
                print(stdout, QStringLiteral("没有修改数据库。\nsummary: NOT PREPARED\n"));
                return 1;
            }
        }
        const orva::dbcheck::Report r = orva::dbcheck::prepare(location);
        print(stdout, r.text());
        status = r.exitStatus();
    } else {
        const orva::dbcheck::Report r = orva::dbcheck::check(location);
        print(stdout, r.text());
        status = r.exitStatus();
    }
    fbd::shutdownClient();
    return status;
}
