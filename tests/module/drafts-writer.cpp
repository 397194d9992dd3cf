// A second writer of one draft, for the test of two processes: writes the
// draft COUNT times, each a whole new one named "PREFIX i", and exits 0.
#include "Draft.h"
#include "DraftStore.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: drafts-writer PATH COUNT WRITER PREFIX\n");
        return 64;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    try {
        for (int i = 0; i < count; ++i) {
            orva::drafts::Draft d;
            d.location = QStringLiteral("/data/ORVAIS.GDB");
            d.table = QStringLiteral("tbwycorpbasicinfo");
            d.started = QDateTime(QDate(2026, 12, 25), QTime(9, 30), Qt::UTC);
            d.written = QDateTime::currentDateTimeUtc();
            d.writer = QString::fromLocal8Bit(argv[3]);
            d.entered.insert(QStringLiteral("CORPNAME"), QStringLiteral("%1 %2").arg(QString::fromLocal8Bit(argv[4])).arg(i));
            orva::drafts::writeDraft(path, d);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
