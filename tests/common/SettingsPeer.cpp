// Another program of the system at the settings store, as a separate
// process: it holds QSettings' writer lock, or writes the store through
// QSettings, while a test runs the module against the same store; or it is
// a second copy of the module, holding the store's writer lock or writing.
//
//   orva_settings_peer hold-lock <lock file>       prints "locked", holds it until stdin closes
//   orva_settings_peer write <store> <key> <count> QSettings writes key = 0 .. count-1, prints "done"
//   orva_settings_peer write-native <key> <count>  the same through QSettings' native store of the
//                                                  user (VRAX/ORVAISSYS: the registry on Windows)
//   orva_settings_peer hold-store-lock             the module's own writer lock, printed and held
//                                                  as hold-lock does
//   orva_settings_peer module-write <key> <count>  the module writes key = 0 .. count-1
#include "SettingsBackend.h"
#include "ut9GVariable.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QTextStream>

#include <cstdio>

namespace {

// Tells the test, then waits until it closes our input.
int holdUntilReleased()
{
    std::printf("locked\n");
    std::fflush(stdout);
    char buf[64];
    while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("hold-lock")) {
        QLockFile lock(args[2]);
        if (!lock.lock())
            return 2;
        return holdUntilReleased();
    }
    if (args.size() == 2 && args[1] == QLatin1String("hold-store-lock")) {
        const std::unique_ptr<orva::SettingsBackend> store = orva::openSettingsBackend();
        QString why;
        if (!store->lockForWriting(&why)) {
            std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
            return 2;
        }
        return holdUntilReleased();
    }
    if ((args.size() == 5 && args[1] == QLatin1String("write"))
        || (args.size() == 4 && args[1] == QLatin1String("write-native"))) {
        const bool native = args.size() == 4;
        const QString key = args[args.size() - 2];
        const int count = args.back().toInt();
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<QSettings> s = native
                ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VRAX"),
                                              QStringLiteral("ORVAISSYS"))
                : std::make_unique<QSettings>(args[2], QSettings::IniFormat);
            s->setValue(key, QString::number(i));
            s->sync();
            if (s->status() != QSettings::NoError)
                return 3;
        }
        std::printf("done\n");
        return 0;
    }
    if (args.size() == 4 && args[1] == QLatin1String("module-write")) {
        const int count = args[3].toInt();
        for (int i = 0; i < count; ++i) {
            QString why;
            if (!orva::WriteRegString(args[2], QString::number(i), &why)) {
                std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
                return 3;
            }
        }
        std::printf("done\n");
        return 0;
    }
    std::fprintf(stderr, "usage: orva_settings_peer hold-lock FILE | write STORE KEY COUNT | write-native KEY COUNT"
                         " | hold-store-lock | module-write KEY COUNT\n");
    return 1;
}
