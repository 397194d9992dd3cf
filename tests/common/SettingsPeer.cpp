// Another program of the system at the settings store, as a separate
// process: it holds QSettings' writer lock, or writes the store through
// QSettings, while a test runs the module against the same file.
//
//   orva_settings_peer hold-lock <lock file>       prints "locked", holds it until stdin closes
//   orva_settings_peer write <store> <key> <count> QSettings writes key = 0 .. count-1, prints "done"
#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("hold-lock")) {
        QLockFile lock(args[2]);
        if (!lock.lock())
            return 2;
        std::printf("locked\n");
        std::fflush(stdout);
        char buf[64];
        while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
        }
        return 0;
    }
    if (args.size() == 5 && args[1] == QLatin1String("write")) {
        const int count = args[4].toInt();
        for (int i = 0; i < count; ++i) {
            QSettings s(args[2], QSettings::IniFormat);
            s.setValue(args[3], QString::number(i));
            s.sync();
            if (s.status() != QSettings::NoError)
                return 3;
        }
        std::printf("done\n");
        return 0;
    }
    std::fprintf(stderr, "usage: orva_settings_peer hold-lock FILE | write STORE KEY COUNT\n");
    return 1;
}
