/*
 * Times the editor's operations against a database server reached through a relay that adds delay,
 * and prints a table of medians. For each round trip a relay and a fresh copy of the database are
 * set up; each run then opens the editor twice, refreshes, and saves a name, a picture and a fund
 * by clicking the real buttons. Every step goes through measure, which takes time, traffic and
 * statement count together. The runs of one round trip share their database copy, so each run has
 * to write values that differ from the run before.
 */
#include "Network.h"

#include "BareReplay.h"
#include "Relay.h"

#include "fbdata/Field.h"
#include "fbdata/Query.h"
#include "formkit/FileDialog.h"
#include "formkit/MessageDlg.h"
#include "formkit/SpinEdit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <stdexcept>

namespace bench {

namespace {

// What one operation cost: its time, its traffic through the relay and the statements it ran.
struct Figures
{
    double ms = 0;
    Relay::Counts counts;
    int statements = 0; // statements opened or executed
};

// Runs fn with the relay's counts and the statement trace taken.
Figures measure(Relay &relay, const std::function<void()> &fn)
{
    Figures f;
    // The relay counts on from one operation to the next, so the counts start again here and
    // belong to fn alone.
    relay.resetCounts();
    const bool verbose = qEnvironmentVariableIsSet("ORVA_BENCH_VERBOSE");
    relay.setTracing(verbose);
    auto prev = fbd::setTraceHandler([&](const fbd::TraceEvent &e) {
        // A statement gives a Closed event besides its Open, so closings are left out to count it
        // once.
        if (e.kind != fbd::TraceEvent::Closed)
            ++f.statements;
        if (verbose) {
            // The counts at this moment show which turn the statement fell in and how much had
            // been received by then.
            const Relay::Counts c = relay.counts();
            std::printf("  turn %3llu, %8.1f KB in: %s %d %s\n", (unsigned long long)c.turns, c.fromServer / 1024.0,
                        e.kind == fbd::TraceEvent::Open ? "open " : e.kind == fbd::TraceEvent::Closed ? "close" : "exec ",
                        e.rows, qPrintable(e.sql.left(90)));
        }
    });
    QElapsedTimer t;
    t.start();
    try {
        fn();
    } catch (...) {
        // The handler refers to locals of this call, so it must be taken out before an exception
        // leaves the function.
        fbd::setTraceHandler(prev);
        throw;
    }
    f.ms = t.nsecsElapsed() / 1e6;
    fbd::setTraceHandler(prev);
    f.counts = relay.counts();
    if (verbose)
        for (const Relay::Turn &turn : relay.takeTurns())
            std::printf("  turn %3llu: %6llu up %7llu down  %s  ->  %s\n", (unsigned long long)turn.number,
                        (unsigned long long)turn.toServer, (unsigned long long)turn.fromServer,
                        turn.clientOps.c_str(), turn.serverOps.c_str());
    return f;
}

// The median of each figure over the runs (turns and bytes are the same in
// every run but for the engine's own housekeeping).
Figures medianOf(const std::vector<Figures> &runs)
{
    // Each figure gets its own median, so the result may combine values from different runs.
    // Counts pass through double for median and lose any fraction on the way back.
    std::vector<double> ms, turns, up, down, st;
    for (const Figures &f : runs) {
        ms.push_back(f.ms);
        turns.push_back(double(f.counts.turns));
        up.push_back(double(f.counts.toServer));
        down.push_back(double(f.counts.fromServer));
        st.push_back(f.statements);
    }
    Figures m;
    m.ms = median(ms);
    m.counts.turns = std::uint64_t(median(turns));
    m.counts.toServer = std::uint64_t(median(up));
    m.counts.fromServer = std::uint64_t(median(down));
    m.statements = int(median(st));
    return m;
}

// A picture under the first slot's size limit, made once; two of them so
// that each save stores a picture other than the one before.
QString pictureFile(const QString &work, int which)
{
    const QString file = QStringLiteral("%1/network-picture-%2.jpg").arg(work).arg(which);
    // A file left in the work folder by an earlier run is used again as it is; delete it after
    // changing the drawing below.
    if (QFile::exists(file))
        return file;
    QImage img(640, 480, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 640, 480);
    g.setColorAt(0, which ? Qt::darkBlue : Qt::darkGreen);
    g.setColorAt(1, which ? Qt::yellow : Qt::white);
    p.fillRect(img.rect(), g);
    p.setPen(Qt::black);
    p.setFont(QFont(QStringLiteral("sans"), 40));
    p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("picture %1").arg(which));
    p.end();
    img.save(file, "JPEG", 85);
    return file;
}

// The fund dialog if it is the active modal window, otherwise null, also when some other dialog is
// in front.
QDialog *shownFundDialog()
{
    auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    return d && d->objectName() == QLatin1String("frmConsignFund") ? d : nullptr;
}

// The private server's login, from scripts/bench.sh (or ISC_USER and
// ISC_PASSWORD when those are the server's).
QStringList serverLogin()
{
    const QString user = qEnvironmentVariable("ORVA_BENCH_SERVER_USER");
    // Without a user name no parameters are passed at all, not even the password.
    if (user.isEmpty())
        return {};
    return {QStringLiteral("user_name=") + user,
            QStringLiteral("password=") + qEnvironmentVariable("ORVA_BENCH_SERVER_PASSWORD")};
}

// One row of the printed table: an operation and its median figures.
struct Line
{
    QString what;
    Figures f;
};

} // namespace

void networkMeasurement(Module &m, quint16 serverPort, const QString &serverFile, const QString &localCopy,
                        const QString &work, int reps)
{
    // What the open's statements return: the bytes of their rows and blobs
    // as the engine hands them over, counted on the embedded engine.
    double payload = 0;
    {
        Host h(&m, localCopy, serverLogin());
        std::vector<fbd::TraceEvent> events = traced([&] {
            h.showEditor();
            h.closeEditor();
        });
        // Runs the traced statements again without the editor, so that only the data they return
        // is counted. The sum is the yardstick for the bytes received over the network in the
        // closing lines.
        BareSession bare(localCopy, 0, qEnvironmentVariable("ORVA_BENCH_SERVER_USER"));
        bare.replay(events);
        payload = double(bare.payloadBytes());
    }
    std::vector<std::pair<int, std::vector<Line>>> tables;
    std::vector<int> roundTrips{20, 100};
    if (qEnvironmentVariableIsSet("ORVA_BENCH_RTT")) // one round trip only, while looking into one figure
        roundTrips = {qEnvironmentVariableIntValue("ORVA_BENCH_RTT")};
    for (const int roundTrip : roundTrips) {
        // The relay is given half the round trip, as the delay counts once in each direction: 20
        // ms becomes 10, 100 ms becomes 50.
        Relay relay(serverPort, roundTrip / 2);
        // A copy of the database for each round trip, so that each starts
        // from the same rows.
        const QString served = QStringLiteral("%1-%2ms.fdb").arg(serverFile.chopped(4)).arg(roundTrip);
        // QFile::copy does not overwrite, so a copy left by an earlier run has to go first. The
        // name swaps the four characters of the extension for the round trip: bench.fdb becomes
        // bench-20ms.fdb.
        QFile::remove(served);
        QFile::copy(localCopy, served);
        const QString name = relay.name(served);
        std::vector<Line> lines;
        std::vector<Figures> first, repeated, refresh, saveName, savePicture, fundSave;
        for (int r = 0; r < reps; ++r) {
            // The first open of a process: the host's connection is new, and
            // no statement of the editor is prepared on it yet.
            Host h(&m, name, serverLogin());
            QWidget *editor = nullptr;
            first.push_back(measure(relay, [&] { editor = h.showEditor(); }));
            h.closeEditor();
            // Same host and connection as the open before, so the difference between the two shows
            // what the first open pays extra.
            repeated.push_back(measure(relay, [&] { editor = h.showEditor(); }));
            if (!editor)
                throw std::runtime_error("the editor did not open over the network");
            auto *q = editor->findChild<fbd::Query *>("IBQ_CorpInfo");
            auto *save = editor->findChild<QAbstractButton *>("btnSave");
            auto *refreshButton = editor->findChild<QAbstractButton *>("BtnRefresh");
            auto *change = editor->findChild<QAbstractButton *>("SpeedButton1");
            QString shown;
            // Answers each message box with OK, so that none waits for a user, and keeps its text.
            // check then turns the text into an exception, because an operation that ended in a
            // message is no valid measurement.
            auto prevMsg = fk::setMessageDlgHandler([&shown](const fk::MessageRequest &req) {
                shown = req.text;
                return int(fk::mrOk);
            });
            auto check = [&](const char *what) {
                if (!shown.isEmpty())
                    throw std::runtime_error(std::string(what) + " showed a message: " + shown.toStdString());
            };
            refresh.push_back(measure(relay, [&] { refreshButton->click(); }));
            check("the refresh");
            // The run number goes behind at most 20 characters of the present name, so the name
            // does not grow without end. A short name such as ABC becomes ABC0 in run 0 and ABC01
            // in run 1, so each save has a change to store.
            const QString base = q->fieldByName("CORPNAME")->asString().left(20);
            q->edit();
            q->fieldByName("CORPNAME")->setString(base + QString::number(r));
            saveName.push_back(measure(relay, [&] { save->click(); }));
            check("the save of a changed name");
            {
                // Even runs take picture 0 and odd runs picture 1, so that a run does not store
                // the picture its predecessor left in the shared copy.
                const QString file = pictureFile(work, r % 2);
                auto prevFile = fk::setOpenFileHandler(
                    [&](const fk::OpenFileRequest &) { return std::optional<QString>(file); });
                // The handler above answers the file dialog with the prepared picture. The import
                // itself is not measured, only the save that sends the picture to the server.
                change->click();
                fk::setOpenFileHandler(prevFile);
                check("the picture import");
                savePicture.push_back(measure(relay, [&] { save->click(); }));
                check("the save with a new picture");
            }
            {
                auto *tabs = editor->findChild<QTabWidget *>("PC_CorpInfo");
                tabs->setCurrentIndex(1);
                // Lets the newly chosen page be laid out and shown before its button is used.
                QApplication::processEvents();
                auto *insert = editor->findChild<QPushButton *>("btnConsignFundInsert");
                std::optional<Figures> f;
                QString failure;
                // Queued before the click on insert, because that click does not return while the
                // modal dialog is open. The dialog's own event loop runs this function, which
                // fills in the form, measures the save and closes the dialog; f and failure carry
                // the outcome back out.
                QTimer::singleShot(0, [&] {
                    QDialog *dlg = shownFundDialog();
                    if (!dlg) {
                        failure = "the fund dialog did not show";
                        return;
                    }
                    auto *spin = dlg->findChild<fk::SpinEdit *>("RxSpinEdit1");
                    spin->selectAll();
                    QTest::keyClick(spin, Qt::Key_Delete);
                    // A year not used before in this copy: run 3 types 2043 at 20 ms and 2093 at
                    // 100 ms. The old text is selected and deleted first, or the digits would be
                    // added to it.
                    QTest::keyClicks(spin, QString::number(2040 + r + (roundTrip == 100 ? 50 : 0)));
                    auto *ok = dlg->findChild<QPushButton *>("btnOK");
                    // Only the click on OK is measured, not the opening of the dialog or the
                    // typing.
                    f = measure(relay, [&] { ok->click(); });
                    dlg->findChild<QPushButton *>("btnCancel")->click();
                    // A dialog still open after Cancel would keep insert->click() from returning
                    // and the measurement would hang.
                    if (dlg->isVisible())
                        dlg->done(0);
                });
                insert->click();
                // If the click opened no dialog, the queued function runs here at the latest and
                // sets failure, while the locals it refers to still exist.
                QApplication::processEvents();
                tabs->setCurrentIndex(0);
                if (!failure.isEmpty() || !f)
                    throw std::runtime_error(failure.isEmpty() ? "the fund dialog did not save" : failure.toStdString());
                check("the fund dialog's save");
                fundSave.push_back(*f);
            }
            fk::setMessageDlgHandler(prevMsg);
            h.closeEditor();
        }
        // The first open has to stay the first row: the closing lines take it with lines.front().
        lines.push_back({"editor open, first in a process", medianOf(first)});
        lines.push_back({"editor open, repeated", medianOf(repeated)});
        lines.push_back({"refresh", medianOf(refresh)});
        lines.push_back({"save of a changed name", medianOf(saveName)});
        lines.push_back({"save with a new picture", medianOf(savePicture)});
        lines.push_back({"fund dialog's save (a new year)", medianOf(fundSave)});
        tables.emplace_back(roundTrip, std::move(lines));
    }
    std::printf("\nnetwork: the editor on a server through a relay (%d runs each, medians)\n", reps);
    std::printf("| %-34s | %5s | %9s | %6s | %10s | %6s | %9s | %9s |\n", "operation", "RTT", "time", "turns",
                "statements", "ratio", "KB sent", "KB recv");
    // Each dash count is its column's width plus the two spaces around it, 34 + 2 = 36 for the
    // first.
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", QByteArray(36, '-').constData(), QByteArray(7, '-').constData(),
                QByteArray(11, '-').constData(), QByteArray(8, '-').constData(), QByteArray(12, '-').constData(),
                QByteArray(8, '-').constData(), QByteArray(11, '-').constData(), QByteArray(11, '-').constData());
    for (const auto &[rtt, lines] : tables)
        for (const Line &l : lines)
            std::printf("| %-34s | %2d ms | %6.0f ms | %6llu | %10d | %6.2f | %9.1f | %9.1f |\n",
                        l.what.toUtf8().constData(), rtt, l.f.ms, (unsigned long long)l.f.counts.turns, l.f.statements,
                        l.f.statements ? double(l.f.counts.turns) / l.f.statements : 0.0,
                        l.f.counts.toServer / 1024.0, l.f.counts.fromServer / 1024.0);
    for (const auto &[rtt, lines] : tables) {
        // Compares the first open with two limits: the bytes received against the bare payload,
        // and the time it would take at one turn for each statement. 40 statements at 20 ms give a
        // floor of 40 turns and 800 ms.
        const Figures &open = lines.front().f;
        std::printf("at %d ms: the open received %.1f KB for %.1f KB of rows and blobs (%.2f x); floor of one turn "
                    "per statement: %d turns, %.0f ms\n",
                    rtt, open.counts.fromServer / 1024.0, payload / 1024.0,
                    payload > 0 ? open.counts.fromServer / payload : 0.0, open.statements,
                    double(open.statements) * rtt);
    }
    std::fflush(stdout);
}

} // namespace bench
