// One host of the concurrent-save run: loads the plug-in as a host does,
// opens the editor on a database (normally the same server database as the
// other host's) and saves the enterprise record COUNT times, the name set
// to PREFIX and a counter each time. Every save ends one of three ways:
//   stored  the save went through (the record is browsing again);
//   told    the save failed and the user was shown why (one box);
//   silent  the save failed and nothing was shown: the fault this run
//           is for.
// Questions (the overwrite question) are answered Yes, notices OK. After
// every stored save the host reads the table through a connection of its
// own: its value must still be stored, or another user's (who saved after
// it); its own earlier value there is a reverted save and counts as lost,
// and so does a location whose parts do not belong together, unless the
// record was deleted (by the "renew" host's other program) since the save
// began: then it counts as deleted meanwhile. Prints one line per save and
// a closing line "stored N told N silent N lost N asked N deleted-meanwhile
// N rows N".
//
//   concurrent-saves [--create] DATABASE PREFIX COUNT [MODE]
//
// MODE "name" (the default) changes the name at every save; "location"
// changes the city and region only (four places in turn); "renew" deletes
// the record through its own connection first (as another program would),
// then changes the name and saves: the editor is told the record is gone,
// and the next save stores the entries as a new record.
//
// --create makes DATABASE first as a demo database (a local file).
#include "../client/ClientEditor.h"
#include "../TypeText.h"

#include "demodb/DemoDb.h"
#include "fbdata/Connection.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "formkit/DBLookupCombo.h"
#include "formkit/Guard.h"
#include "formkit/MessageDlg.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QToolButton>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (!args.isEmpty() && args.first() == QLatin1String("--create")) {
        args.removeFirst();
        if (args.isEmpty())
            return 64;
        try {
            demodb::createDatabase(args.first().toStdString(), demodb::Seed::Demo);
            // The run's own count of deletions, beside the host's tables.
            fbd::Connection c;
            c.setDatabaseName(args.first());
            c.open();
            fbd::Transaction t;
            t.setDefaultDatabase(&c);
            for (const char *sql : {"create table run_deletions (n integer)", "insert into run_deletions values (0)"}) {
                t.start();
                fbd::Query q;
                q.setDatabase(&c);
                q.setTransaction(&t);
                q.setSql(QString::fromLatin1(sql));
                q.execSql();
                t.commit();
            }
            c.close();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "cannot create %s: %s\n", args.first().toUtf8().constData(), e.what());
            return 2;
        }
        if (args.size() == 1)
            return 0;
    }
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: concurrent-saves [--create] DATABASE PREFIX COUNT\n");
        return 64;
    }
    const QString database = args[0];
    const QString prefix = args[1];
    const int count = args[2].toInt();
    const QString mode = args.size() > 3 ? args[3] : QStringLiteral("name");

    QStringList boxes;
    int asked = 0;
    fk::setMessageDlgHandler([&](const fk::MessageRequest &r) {
        boxes << r.text;
        if (r.type == fk::mtConfirmation)
            ++asked;
        return r.type == fk::mtConfirmation ? int(fk::mrYes) : int(fk::mrOk);
    });
    QStringList errors;
    fk::setErrorDisplayHandler([&errors](const QString &m, QObject *) { errors << m; });

    faults::ClientEditor client;
    if (const int failed = client.open(database))
        return failed;
    // The host's own reader (and, for "renew", the other program that
    // deletes the record).
    fbd::Connection reader;
    reader.setDatabaseName(database);
    reader.open();
    fbd::Transaction readTr;
    readTr.setDefaultDatabase(&reader);
    readTr.setParams({"read_committed", "rec_version", "nowait"});
    auto readRows = [&] {
        std::vector<QStringList> rows;
        readTr.start();
        fbd::Query q;
        q.setDatabase(&reader);
        q.setTransaction(&readTr);
        q.setSql(QStringLiteral("select r.CORPNAME, r.PROVINCENUM, r.CITYNUM, r.REGIONNUM, "
                                "(select count(*) from TBREGIONDIC d where d.REGIONNUM = r.REGIONNUM and "
                                "d.CITYNUM = r.CITYNUM and d.ProvinceNum = r.PROVINCENUM), "
                                "(select first 1 d.REGIONNAME from TBREGIONDIC d where d.REGIONNUM = r.REGIONNUM) "
                                "from tbwycorpbasicinfo r"));
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            QStringList row;
            for (int i = 0; i < q.fieldCount(); ++i)
                row << q.fields()[size_t(i)]->asString();
            rows.push_back(row);
        }
        q.close();
        readTr.commit();
        return rows;
    };
    auto deleteRecord = [&] {
        readTr.start();
        fbd::Query q;
        q.setDatabase(&reader);
        q.setTransaction(&readTr);
        q.setSql(QStringLiteral("delete from tbwycorpbasicinfo"));
        try {
            q.execSql();
            q.setSql(QStringLiteral("update run_deletions set n = n + 1"));
            q.execSql();
            readTr.commit();
        } catch (const std::exception &) {
            readTr.rollback(); // another user holds the row: deleted next time
        }
    };
    // The places the location host stores in turn: city, region.
    const std::pair<const char *, const char *> places[] = {
        {"广州市", "天河区"}, {"深圳市", "福田区"}, {"广州市", "越秀区"}, {"深圳市", "罗湖区"}};
    auto *cityCombo = client.editor->findChild<fk::DBLookupCombo *>(QStringLiteral("RxDBLookupCombo2"));
    auto *regionCombo = client.editor->findChild<fk::DBLookupCombo *>(QStringLiteral("RxDBLookupCombo4"));
    auto choose = [](fk::DBLookupCombo *c, const char *text) {
        const int i = c ? c->findText(QString::fromUtf8(text)) : -1;
        if (i >= 0)
            c->choose(i);
        return i >= 0;
    };

    auto deletions = [&] {
        readTr.start();
        fbd::Query q;
        q.setDatabase(&reader);
        q.setTransaction(&readTr);
        q.setSql(QStringLiteral("select n from run_deletions"));
        q.open();
        const qint64 n = q.isEmpty() ? 0 : q.fields().front()->asInteger();
        q.close();
        readTr.commit();
        return n;
    };

    int stored = 0, told = 0, silent = 0, lost = 0, deletedMeanwhile = 0;
    auto saveOnce = [&](const QString &value, int n) {
        const qint64 deletionsBefore = deletions();
        boxes.clear();
        errors.clear();
        client.save->click();
        QApplication::processEvents();
        const char *outcome;
        QString lostWhy;
        if (!client.record->isEditing() && errors.isEmpty()) {
            ++stored;
            outcome = "stored";
            // Still stored, or another user's value stored after it; never
            // this host's own earlier value, never a broken location.
            const std::vector<QStringList> rows = readRows();
            for (const QStringList &r : rows) {
                if (r.value(4) != QLatin1String("1") && !r.value(3).isEmpty())
                    lostWhy = QStringLiteral("broken location %1/%2/%3").arg(r[1], r[2], r[3]);
                if (mode == QLatin1String("location")) {
                    // The place stored before this one back again.
                    const QString before = QString::fromUtf8(places[size_t((n + 3) % 4)].second);
                    const QString now = QString::fromUtf8(places[size_t(n % 4)].second);
                    if (r.value(5) == before && before != now)
                        lostWhy = QStringLiteral("reverted to %1 (%2)").arg(before, r.join(QLatin1Char('/')));
                } else if (r.value(0).startsWith(prefix)) {
                    bool ok = false;
                    const int k = r.value(0).mid(prefix.size()).toInt(&ok);
                    if (ok && k < n)
                        lostWhy = QStringLiteral("reverted to %1").arg(r.value(0));
                }
            }
            // The record deleted (by another program) since the save began:
            // what it held went with it, no save reverted anything.
            if (!lostWhy.isEmpty() && deletions() != deletionsBefore) {
                lostWhy.clear();
                ++deletedMeanwhile;
            }
            if (rows.size() > 1)
                lostWhy = QStringLiteral("%1 rows").arg(rows.size());
        } else if (client.record->isEditing() && !boxes.isEmpty() && errors.isEmpty()) {
            ++told;
            outcome = "told";
        } else {
            ++silent;
            outcome = "silent";
        }
        if (!lostWhy.isEmpty()) {
            ++lost;
            std::printf("lost %s | %s\n", value.toUtf8().constData(), lostWhy.toUtf8().constData());
        }
        std::printf("%s %s%s%s\n", outcome, value.toUtf8().constData(), boxes.isEmpty() ? "" : " | ",
                    boxes.isEmpty() ? "" : boxes.last().section(QLatin1Char('\n'), 0, 0).toUtf8().constData());
        std::fflush(stdout);
    };
    for (int n = 0; n < count; ++n) {
        const QString value = prefix + QString::number(n);
        if (mode == QLatin1String("location")) {
            const auto &place = places[size_t(n % 4)];
            if (!choose(cityCombo, place.first) || !choose(regionCombo, place.second)) {
                std::printf("skipped %s | the place is not offered\n", value.toUtf8().constData());
                continue;
            }
            saveOnce(value + QStringLiteral(" ") + QString::fromUtf8(place.second), n);
            continue;
        }
        if (mode == QLatin1String("renew"))
            deleteRecord();
        client.name->setFocus();
        client.name->selectAll();
        faults::enterText(client.name, value);
        saveOnce(value, n);
        // Told that the record is gone: the entries are a new record now,
        // stored by the next save.
        if (mode == QLatin1String("renew") && client.record->isEditing())
            saveOnce(value, n);
    }
    const int rows = int(readRows().size());
    std::printf("stored %d told %d silent %d lost %d asked %d deleted-meanwhile %d rows %d\n", stored, told, silent, lost,
                asked, deletedMeanwhile, rows);
    client.close();
    return silent == 0 && lost == 0 ? 0 : 1;
}
