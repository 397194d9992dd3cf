// orvais-dbcheck: checks a host database for what the enterprise
// information module needs and, with --prepare, declares the ltrim/rtrim
// functions the module's area sums call so that they run here and fast.
#include "DbCheck.h"
#include "Terminal.h"

#include "fbdata/Connection.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace {

using orva::dbcheck::Terminal;

// Kept as UTF-8 bytes: each use goes through QString::fromUtf8, and Terminal then encodes it for
// the console. The exit codes listed at the end must agree with the returns in main and with
// Report::exitStatus.
const char *const kUsage =
    "用法：orvais-dbcheck [-user 用户名] [-password 口令] [--prepare [--yes]] 数据库\n"
    "\n"
    "检查物业管理企业基本信息模块所需的表、列、函数、字典与磁盘结构版本。\n"
    "数据库：文件路径，或 主机[/端口]:路径。\n"
    "-user 用户名、-u 用户名      登录服务器的用户名（不给时取环境变量 ISC_USER）。\n"
    "-password 口令、-p 口令      登录口令（不给时取环境变量 ISC_PASSWORD；两者都没有而在终端上运行时会询问，\n"
    "                            输入不显示）。命令行上的口令别的用户可以从进程列表看到，询问或 ISC_PASSWORD 更安全。\n"
    "--prepare  把不能运行或较慢的 LTRIM、RTRIM 换成快速的 PSQL 函数（只改这两个函数，不动数据）。\n"
    "--yes      不再询问是否已经备份。\n"
    "--version  显示版本。\n"
    "退出状态：0 可以使用，1 不能使用，2 无法检查。\n";

// Compares the whole argument without regard to case, so -P matches -p but --prepare does not.
bool isOption(const QString &a, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (a.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// Runs in three stages: read the arguments, complete the login for a server database, then prepare
// or check. Problems with the arguments return 2 and a declined backup question returns 1, both
// before the database is touched; otherwise the report supplies the exit status.
int main(int argc, char **argv)
{
    // The terminal's language and encoding (a GBK or GB18030 terminal gets
    // its own bytes, not UTF-8).
    Terminal terminal;
    QCoreApplication app(argc, argv);
    bool prepare = false, yes = false;
    QString location, user, password;
    bool userGiven = false, passwordGiven = false;
    // The first argument is the program name, so it is dropped.
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // As Firebird's own tools take them: -user NAME, -password WORD
        // (-u, -p), in any case; and the long forms.
        const bool userOption = isOption(a, {"-user", "-u", "--user"});
        const bool passwordOption = isOption(a, {"-password", "-p", "--password"});
        if (userOption || passwordOption) {
            // The option takes the next argument whatever it looks like, so a password starting
            // with a dash works in this form. Only a missing argument is an error; otherwise ++i
            // below steps over the value so that it is not read again as the database.
            if (i + 1 >= args.size()) {
                terminal.error(QStringLiteral("orvais-dbcheck：%1 后面缺少%2\n\n")
                                   .arg(a, userOption ? QStringLiteral("用户名") : QStringLiteral("口令")) +
                               QString::fromUtf8(kUsage));
                return 2;
            }
            (userOption ? user : password) = args[++i];
            (userOption ? userGiven : passwordGiven) = true;
        } else if (a.startsWith(QLatin1String("--user="))) {
            // 7 is the length of "--user=", so --user=abc gives abc. Unlike the separate forms
            // above, this prefix is matched with case. An empty value still counts as given and
            // keeps ISC_USER from being used.
            user = a.mid(7);
            userGiven = true;
        } else if (a.startsWith(QLatin1String("--password="))) {
            // 11 is the length of "--password=".
            password = a.mid(11);
            passwordGiven = true;
        } else if (a == QLatin1String("--prepare")) {
            prepare = true;
        } else if (a == QLatin1String("--yes")) {
            yes = true;
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            terminal.out(QString::fromUtf8(kUsage));
            return 0;
        } else if (a == QLatin1String("--version") || isOption(a, {"-z"})) {
            terminal.out(QStringLiteral("orvais-dbcheck " ORVA_VERSION "\n"));
            // Only the first argument without a leading dash becomes the database. A second one
            // falls through to the error below, so an unquoted path with a space is rejected
            // instead of being cut short.
            return 0;
        } else if (!a.startsWith(QLatin1Char('-')) && location.isEmpty()) {
            location = a;
        } else {
            terminal.error(QStringLiteral("orvais-dbcheck：不认识的参数 %1\n\n").arg(a) + QString::fromUtf8(kUsage));
            return 2;
        }
    }
    if (location.isEmpty()) {
        terminal.error(QString::fromUtf8(kUsage));
        return 2;
    }

    // A server database without a password from the command line or the
    // environment: asked on the terminal, not echoed, and kept in memory
    // only.
    if (fbd::Connection::isServerName(location)) {
        // The given flags, not emptiness, decide whether the environment is read, so the command
        // line wins even with an empty value.
        if (!userGiven)
            user = qEnvironmentVariable("ISC_USER");
        if (!passwordGiven)
            password = qEnvironmentVariable("ISC_PASSWORD");
        // An empty password leads to the question even if it was given as --password= on the
        // command line. When stdin is not a terminal nothing is asked, so a script does not hang,
        // and the login goes on without a password.
        if (password.isEmpty() && terminal.interactive()) {
            // The name is asked first because the password prompt shows it.
            if (user.isEmpty())
                user = terminal.ask(QStringLiteral("登录 %1 的用户名：").arg(location), true);
            password = terminal.ask(QStringLiteral("%1 的口令：").arg(user), false);
        }
    }
    // Entries are in name=value form, and an empty user or password is left out altogether instead
    // of being sent as an empty value.
    QStringList login;
    if (!user.isEmpty())
        login << QStringLiteral("user_name=") + user;
    if (!password.isEmpty())
        login << QStringLiteral("password=") + password;

    int status = 2;
    if (prepare) {
        terminal.out(QStringLiteral("修改前请先备份数据库，例如：gbak -b -user 用户名 -password 口令 %1 备份文件.fbk\n")
                         .arg(location));
        if (!yes && isatty(STDIN_FILENO)) {
            const QString answer = terminal.ask(QStringLiteral("已经备份，继续修改吗？(y/N) "), true);
            // Anything not starting with y or Y means no, including a bare Enter or end of input,
            // which ask returns as an empty string.
            if (!answer.startsWith(QLatin1Char('y'), Qt::CaseInsensitive)) {
                terminal.out(QStringLiteral("没有修改数据库。\nsummary: NOT PREPARED\n"));
                return 1;
            }
        }
        const orva::dbcheck::Report r = orva::dbcheck::prepare(location, login);
        terminal.out(r.text());
        status = r.exitStatus();
    } else {
        const orva::dbcheck::Report r = orva::dbcheck::check(location, login);
        terminal.out(r.text());
        status = r.exitStatus();
    }
    // Comes after the check or preparation is finished and its report printed, as the last use of
    // the database client before exit.
    fbd::shutdownClient();
    return status;
}
