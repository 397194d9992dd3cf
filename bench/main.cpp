// Benchmarks of the module against the bare engine API and the libjpeg-turbo
// tools on the same work, each ratio measured side by side in one run
// (medians of alternating runs).
//   orva-bench [--work DIR] [--reps N] [--quick] [--only open|save|keystroke|import|memory|network|growth]
// The large databases are generated into the work folder on first use.
// Figures of a fresh process and of one core come from this program started
// again as a child (--child KIND, see Children.cpp).
#include "BareReplay.h"
#include "Children.h"
#include "Harness.h"
#include "Network.h"
#include "PlainTree.h"

#include "demodb/DemoDb.h"

#include "formkit/FileDialog.h"
#include "formkit/Fonts.h"
#include "formkit/Guard.h"
#include "formkit/MessageDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMdiSubWindow>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sched.h>

using namespace bench;

namespace {

QString g_work;

struct Row
{
    QString name, unit;
    double ours, bare;
    double target;
    bool difference = false; // memory: the figure is ours - bare, the target a limit on it
};

void printTable(const std::vector<Row> &rows)
{
    std::printf("\n| %-58s | %12s | %12s | %9s | %7s |\n", "benchmark", "module", "baseline", "ratio", "target");
    std::printf("|%s|%s|%s|%s|%s|\n", QByteArray(60, '-').constData(), QByteArray(14, '-').constData(),
                QByteArray(14, '-').constData(), QByteArray(11, '-').constData(), QByteArray(9, '-').constData());
    for (const Row &r : rows) {
        const QByteArray unit = r.unit.toUtf8();
        const QByteArray ratio = r.difference ? QByteArray::number(r.ours - r.bare, 'f', 1).prepend(r.ours >= r.bare ? "+" : "")
                                              : QByteArray::number(r.bare > 0 ? r.ours / r.bare : 0.0, 'f', 2);
        const QByteArray target = r.target <= 0 ? QByteArray("-")
                                  : r.difference ? QByteArray::number(r.target, 'f', 0).prepend("+")
                                                 : QByteArray::number(r.target, 'f', 2);
        std::printf("| %-58s | %9.1f %-2s | %9.1f %-2s | %9s | %7s |\n", r.name.toUtf8().constData(), r.ours,
                    unit.constData(), r.bare, unit.constData(), ratio.constData(), target.constData());
    }
    std::fflush(stdout);
}

// Generated once; again when the generator (and with it the schema it
// carries) is newer than the file.
void ensureDatabase(const QString &path, int projects, const QString &owner = QString())
{
    const QFileInfo file(path), generator(g_binDir + "/demo-largedb");
    if (file.exists() && file.lastModified() >= generator.lastModified())
        return;
    QFile::remove(path);
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!owner.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ISC_USER", owner);
        p.setProcessEnvironment(env);
    }
    p.start(g_binDir + "/demo-largedb", {"--projects", QString::number(projects), path});
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        throw std::runtime_error("demo-largedb failed");
}

// The first processor this process may run on (for the one-core runs).
int firstAllowedCpu()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                return cpu;
    return 0;
}

int allowedCpuCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : QThread::idealThreadCount();
}

// This program again, as a fresh process (on one processor with cpu >= 0,
// through taskset); its RESULT lines.
std::map<QString, double> runChild(QStringList args, int cpu = -1)
{
    QString program = QCoreApplication::applicationFilePath();
    const QString kind = args.takeFirst();
    args = QStringList{"--child", kind, "--work", g_work} + args;
    if (cpu >= 0) {
        args.prepend(program);
        args.prepend(QString::number(cpu));
        args.prepend("-c");
        program = "taskset";
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    p.waitForFinished(-1);
    const QByteArray out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(("child failed: " + args.join(' ')).toStdString());
    std::map<QString, double> results = parseResults(out);
    // A child that measured nothing fails the run: no figure stands in for
    // a missing one.
    if (results.empty())
        throw std::runtime_error(("child printed no result: " + args.join(' ')).toStdString());
    return results;
}

std::map<QString, double> medians(const std::vector<std::map<QString, double>> &runs)
{
    std::map<QString, std::vector<double>> all;
    for (const auto &r : runs)
        for (const auto &[k, v] : r)
            all[k].push_back(v);
    std::map<QString, double> m;
    for (auto &[k, v] : all)
        m[k] = median(v);
    return m;
}

// The statements of one editor open, as the trace records them. Closing
// the window closes the cursors it left open, so the trace also tells how
// many rows those had fetched.
std::vector<fbd::TraceEvent> recordOpen(Host &h, PlainTree *tree = nullptr)
{
    return traced([&] {
        QWidget *editor = h.showEditor();
        QApplication::processEvents();
        if (tree && editor)
            *tree = captureTree(editor);
        h.closeEditor();
    });
}

// The baseline's window: the recorded widget tree as plain Qt widgets, made
// a maximised document window of the area, shown and painted.
QWidget *showPlainTree(QMdiArea *area, const PlainTree &tree)
{
    QWidget *root = buildTree(tree, nullptr, plainTreeWithLayouts());
    QMdiSubWindow *sub = area->addSubWindow(root);
    sub->showMaximized();
    QApplication::processEvents();
    return sub;
}

// Milliseconds of ShowForm (window made and its show steps run) in a
// process that has opened the editor before, against the bare replay of the
// statements it ran on an attachment that has run them before, with the
// pictures it read decoded (libjpeg) as any window showing them must.
std::pair<double, double> repeatedOpen(Module &m, const QString &db, int reps)
{
    Host h(&m, db);
    PlainTree tree;
    const std::vector<fbd::TraceEvent> events = recordOpen(h, &tree);
    BareSession bare(db);
    bare.replay(events); // warm both paths
    if (qEnvironmentVariableIsSet("ORVA_BENCH_RENDER")) {
        // Both windows, maximised in the same area, as pictures to compare
        // by eye: the plain tree must look like the editor.
        const QString dir = qEnvironmentVariable("ORVA_BENCH_RENDER");
        QDir().mkpath(dir);
        const QString base = dir + "/" + QFileInfo(db).baseName();
        QWidget *editor = h.showEditor();
        QApplication::processEvents();
        QWidget *sub = editor;
        while (sub && !qobject_cast<QMdiSubWindow *>(sub))
            sub = sub->parentWidget();
        if (sub)
            sub->grab().save(base + "-editor.png");
        h.closeEditor();
        QWidget *plain = showPlainTree(h.area, tree);
        plain->grab().save(base + "-plain.png");
        delete plain;
    }
    delete showPlainTree(h.area, tree);
    std::vector<double> ours, base, build, after, paint, bareSql, barePictures, bareWidgets, barePaint;
    for (int i = 0; i < reps; ++i)
        inTurns(i, {
                       [&] {
                           QElapsedTimer t;
                           t.start();
                           double firstStatement = -1, lastEvent = 0;
                           const bool verbose = i == 0 && qEnvironmentVariableIsSet("ORVA_BENCH_VERBOSE");
                           auto prev = fbd::setTraceHandler([&](const fbd::TraceEvent &e) {
                               if (firstStatement < 0)
                                   firstStatement = t.nsecsElapsed() / 1e6;
                               lastEvent = t.nsecsElapsed() / 1e6;
                               if (verbose)
                                   std::printf("  %8.1f ms %s %d %s\n", t.nsecsElapsed() / 1e6,
                                               e.kind == fbd::TraceEvent::Open     ? "open "
                                               : e.kind == fbd::TraceEvent::Closed ? "close"
                                                                                   : "exec ",
                                               e.rows, qPrintable(e.sql.left(70)));
                           });
                           h.showEditor();
                           const double shown = t.nsecsElapsed() / 1e6;
                           fbd::setTraceHandler(prev);
                           QApplication::processEvents(); // the first paint
                           ours.push_back(t.nsecsElapsed() / 1e6);
                           build.push_back(firstStatement);
                           after.push_back(shown - lastEvent);
                           paint.push_back(ours.back() - shown);
                           h.closeEditor();
                       },
                       [&] {
                           QElapsedTimer t;
                           t.start();
                           bare.replay(events);
                           const double sql = t.nsecsElapsed() / 1e6;
                           checkPictures(bare.blobsRead());
                           const double pictures = t.nsecsElapsed() / 1e6;
                           QWidget *root = buildTree(tree, nullptr, plainTreeWithLayouts());
                           const double widgets = t.nsecsElapsed() / 1e6;
                           QMdiSubWindow *sub = h.area->addSubWindow(root);
                           sub->showMaximized();
                           QApplication::processEvents();
                           base.push_back(t.nsecsElapsed() / 1e6);
                           bareSql.push_back(sql);
                           barePictures.push_back(pictures - sql);
                           bareWidgets.push_back(widgets - pictures);
                           barePaint.push_back(base.back() - widgets);
                           delete sub;
                       },
                   });
    const double statementsSpan = median(ours) - median(build) - median(after) - median(paint);
    std::printf("repeated editor open on %s (%d widgets, %d layouts%s): module %.1f ms = window made %.1f + show steps (statements, "
                "pictures checked, controls filled) %.1f + rest of the show %.1f + first paint %.1f; baseline %.1f ms = "
                "statements %.1f + pictures checked %.1f + plain widgets made %.1f + shown and painted %.1f\n",
                qPrintable(QFileInfo(db).fileName()), countWidgets(tree), countLayouts(tree),
                plainTreeWithLayouts() ? "" : ", baseline without them", median(ours), median(build), statementsSpan,
                median(after), median(paint), median(base), median(bareSql), median(barePictures), median(bareWidgets),
                median(barePaint));
    return {median(ours), median(base)};
}

// Typing into the name edit with drafts on (what a user has) and off
// (ORVA_DRAFTS=0, read when the window is made): microseconds a keystroke
// (press and release delivered, events processed), and microseconds of a
// field's entry being taken (the edit left: its text written into the
// record and, with drafts on, the draft taken and handed to the writer
// thread, whose write and flush run beside).
struct TypingFigures
{
    double keyOn = 0, keyOff = 0, takenOn = 0, takenOff = 0;
};

TypingFigures typingMeasurement(Module &m, const QString &db, int reps)
{
    Host h(&m, db);
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    constexpr int kKeys = 300;
    std::vector<double> keyOn, keyOff, takenOn, takenOff;
    auto session = [&](bool drafts, std::vector<double> &perKey, std::vector<double> &taken) {
        qputenv("ORVA_DRAFTS", drafts ? "1" : "0");
        QWidget *w = h.showEditor();
        auto *name = w ? w->findChild<QLineEdit *>(QStringLiteral("DBEdit1")) : nullptr;
        if (!name)
            throw std::runtime_error("no name edit");
        auto key = [name](QChar c) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
            QApplication::sendEvent(name, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString(c));
            QApplication::sendEvent(name, &release);
            QApplication::processEvents();
        };
        for (int i = 0; i < 20; ++i) // the record goes into editing at the first
            key(QLatin1Char('x'));
        for (int round = 0; round < 5; ++round) {
            name->selectAll();
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < kKeys; ++i)
                key(QChar(0x4e00 + (i % 200)));
            perKey.push_back(t.nsecsElapsed() / 1e3 / kKeys);
            QElapsedTimer tk;
            tk.start();
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(name, &out);
            QApplication::processEvents();
            taken.push_back(tk.nsecsElapsed() / 1e3);
            QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
            QApplication::sendEvent(name, &in);
        }
        h.closeEditor();
        QDir(state.path()).removeRecursively();
        QDir().mkpath(state.path());
    };
    for (int i = 0; i < reps; ++i)
        inTurns(i, {[&] { session(true, keyOn, takenOn); }, [&] { session(false, keyOff, takenOff); }});
    qunsetenv("ORVA_DRAFTS");
    return {median(keyOn), median(keyOff), median(takenOn), median(takenOff)};
}

// The first open in a fresh process of the real host's main window (the
// menu command: plug-in loaded, window made, show steps run, engine page
// cache empty) against a fresh process replaying
// the same statements on a fresh attachment, prepared anew. The two kinds
// of child take turns at going first.
std::pair<double, double> firstOpen(Module &m, const QString &db, int reps)
{
    const QString file = g_work + "/open-statements.bin";
    const QString treeFile = g_work + "/open-widgets.bin";
    {
        Host h(&m, db);
        PlainTree tree;
        writeEvents(file, recordOpen(h, &tree));
        writeTree(treeFile, tree);
    }
    std::vector<std::map<QString, double>> ours, base, style;
    for (int i = 0; i < reps; ++i)
        inTurns(i, {[&] { ours.push_back(runChild({"first-open", "--db", db})); },
                    [&] { base.push_back(runChild({"first-bare", "--db", db, "--events", file, "--tree", treeFile})); }});
    for (int i = 0; i < qMax(3, reps / 2); ++i)
        style.push_back(runChild({"first-style"}));
    const auto o = medians(ours), b = medians(base), st = medians(style);
    std::printf("first editor open on %s: module %.1f ms = plug-in loaded and window made %.1f + show steps %.1f + "
                "first paint %.1f; baseline %.1f ms = statements %.1f + pictures checked %.1f + plain widgets made "
                "%.1f + shown and painted %.1f; styles and fonts (a fresh process's first styled, painted label) "
                "%.1f ms\n",
                qPrintable(QFileInfo(db).fileName()), o.at("open_ms"), o.at("build_ms"), o.at("shown_ms") - o.at("build_ms"),
                o.at("open_ms") - o.at("shown_ms"), b.at("open_ms"), b.at("sql_ms"), b.at("pictures_ms"),
                b.at("widgets_ms"), b.at("paint_ms"), st.at("style_ms"));
    return {o.at("open_ms"), b.at("open_ms")};
}

struct ImportCase
{
    QString name;
    QString file;
    bool accepted; // in slot 1, under 102400 bytes after encoding
};

// Milliseconds of importing a picture into slot 1 against a program doing
// the same with the libraries on one thread: the file decoded (libjpeg, or
// libpng for PNG) and encoded at the same settings (libjpeg) and written;
// then, as the editor does, the encoded file decoded for the view when it
// is under the limit, or the statements of the slot's reload run on the
// bare API and the stored picture decoded when it is not. The tools'
// pipeline (djpeg | cjpeg, pngtopnm | cjpeg: two processes at once, but
// started anew and talking through a pipe) is printed beside.
std::pair<double, double> importPicture(Module &m, const QString &db, const ImportCase &c, int reps)
{
    Host h(&m, db);
    QWidget *editor = h.showEditor();
    auto *button = editor->findChild<QAbstractButton *>("SpeedButton1");
    const QByteArray stored = h.storedPicture(1);
    int messages = 0;
    auto prevFile = fk::setOpenFileHandler([&](const fk::OpenFileRequest &) { return std::optional<QString>(c.file); });
    auto prevMsg = fk::setMessageDlgHandler([&](const fk::MessageRequest &) {
        ++messages;
        return int(fk::mrOk);
    });
    const std::vector<fbd::TraceEvent> events = traced([&] { button->click(); });
    if ((messages == 0) != c.accepted)
        throw std::runtime_error(("import of " + c.file + (c.accepted ? " was refused" : " was accepted")).toStdString());
    BareSession bare(db);
    const bool png = c.file.endsWith(".png", Qt::CaseInsensitive);
    const QString encoded = g_work + "/baseline-import.jpg";
    auto runShell = [](const QString &command) {
        QProcess p;
        p.start("sh", {"-c", command});
        p.waitForFinished(-1);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw std::runtime_error(("baseline failed: " + command).toStdString());
    };
    const QString tools = QString("%1 '%2' | cjpeg -quality 25 -smooth 5 > '%3'")
                              .arg(png ? "pngtopnm" : "djpeg", c.file, encoded);
    auto baseline = [&] {
        {
            QFile out(encoded);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                out.write(png ? pngToJpeg(c.file) : jpegFileToJpeg(c.file)) <= 0)
                throw std::runtime_error(("baseline failed on " + c.file).toStdString());
        }
        QFile f(encoded);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("baseline wrote no file");
        const QByteArray jpeg = f.readAll();
        f.close();
        const bool accepted = jpeg.size() < 102400;
        if (accepted) {
            decodeJpeg(jpeg);
        } else {
            bare.replay(events);
            decodeJpeg(stored);
        }
        QFile::remove(encoded);
        return accepted;
    };
    if (baseline() != c.accepted)
        throw std::runtime_error(("the baseline judged " + c.file + " otherwise").toStdString());
    std::vector<double> ours, base, toolsMs;
    for (int i = 0; i < reps; ++i)
        inTurns(i, {
                       [&] {
                           QElapsedTimer t;
                           t.start();
                           button->click();
                           ours.push_back(t.nsecsElapsed() / 1e6);
                       },
                       [&] {
                           QElapsedTimer t;
                           t.start();
                           baseline();
                           base.push_back(t.nsecsElapsed() / 1e6);
                       },
                       [&] {
                           QElapsedTimer t;
                           t.start();
                           runShell(tools);
                           toolsMs.push_back(t.nsecsElapsed() / 1e6);
                           QFile::remove(encoded);
                       },
                   });
    std::printf("%s: %s takes %.1f ms\n", qPrintable(c.name), png ? "pngtopnm | cjpeg" : "djpeg | cjpeg",
                median(toolsMs));
    fk::setOpenFileHandler(prevFile);
    fk::setMessageDlgHandler(prevMsg);
    return {median(ours), median(base)};
}

// Peak resident size (MB) of the real host program on the database, as the
// host itself reads it at exit (a child's rusage would include this
// process's size, which a spawned child inherits as its starting mark).
double hostPeakMb(const QString &dataDir, bool withEditor)
{
    QProcess p;
    QStringList args = {"--data-dir", dataDir, "--quit-after-start", "--quiet-errors", "--report-memory"};
    if (withEditor)
        args << "--open-editor";
    p.start(g_binDir + "/orvais-host", args);
    p.waitForFinished(-1);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const qsizetype at = out.indexOf("peak resident memory:");
    if (at < 0)
        return -1;
    return out.mid(at + 21).trimmed().split(' ').first().toDouble() / 1024.0;
}

// A real photograph from a Debian package (mate-backgrounds), scaled to
// 4000 x 3000 pixels once and kept in the work folder: its JPEG at the
// module's settings is far above the limit.
QString twelveMegapixelPhoto()
{
    const QString out = g_work + "/photo-12mp.jpg";
    if (QFile::exists(out))
        return out;
    QImage img(QStringLiteral("/usr/share/backgrounds/mate/nature/Dune.jpg"));
    if (img.isNull())
        return QString();
    img.scaled(4000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(out, "JPEG", 92);
    return out;
}

// The same pixels as a PNG file, made once.
QString asPng(const QString &photo)
{
    const QString out = g_work + "/" + QFileInfo(photo).completeBaseName() + ".png";
    if (!QFile::exists(out)) {
        const QImage img(photo);
        if (img.isNull() || !img.convertToFormat(QImage::Format_RGB888).save(out, "PNG"))
            return QString();
    }
    return out;
}

double mb(double kb)
{
    return kb / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    fk::installFontSubstitutions(); // as the host does
    g_binDir = QCoreApplication::applicationDirPath();
    g_work = QDir::tempPath() + "/orva-bench";
    int reps = 7;
    bool quick = false;
    QString only, child;
    const QStringList a = app.arguments();
    for (int i = 1; i < a.size(); ++i) {
        if (a[i] == "--work" && i + 1 < a.size())
            g_work = a[++i];
        else if (a[i] == "--reps" && i + 1 < a.size())
            reps = a[++i].toInt();
        else if (a[i] == "--quick")
            quick = true;
        else if (a[i] == "--only" && i + 1 < a.size())
            only = a[++i];
        else if (a[i] == "--child" && i + 1 < a.size())
            child = a[++i];
    }
    QDir().mkpath(g_work);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // An error the window shows means it did not do the work measured: the
    // run fails.
    static int errorsShown = 0;
    fk::setErrorDisplayHandler([](const QString &msg, QObject *) {
        ++errorsShown;
        std::fprintf(stderr, "error shown: %s\n", msg.toUtf8().constData());
    });
    fk::setMessageDlgHandler([](const fk::MessageRequest &r) {
        std::fprintf(stderr, "message: %s\n", r.text.toUtf8().constData());
        return int(fk::mrOk);
    });
    if (!child.isEmpty()) {
        const int rc = runChildMeasurement(child, a);
        return errorsShown > 0 ? 1 : rc;
    }

    try {
        Module module(g_binDir + "/ORVACorpInfo.so");
        const QString large = g_work + "/large-100k.fdb";
        ensureDatabase(large, 100000);
        std::vector<Row> rows;
        auto want = [&](const char *name) {
            if (errorsShown > 0)
                throw std::runtime_error("the editor showed an error");
            return only.isEmpty() || only == QLatin1String(name);
        };

        if (want("open")) {
            // Where users are: the demo database (6 projects), a small
            // enterprise's and the large one.
            const QString demo = g_work + "/demo.fdb";
            if (!QFile::exists(demo))
                demodb::createDatabase(demo.toStdString(), demodb::Seed::Demo);
            const QString small = g_work + "/large-1k.fdb";
            ensureDatabase(small, 1000);
            struct Size
            {
                const char *label;
                QString path;
                double target;
            };
            for (const Size &s : {Size{"the demo, 6 projects", demo, 1.5}, Size{"1,000 projects", small, 1.5},
                                  Size{"100,000 projects", large, 1.3}}) {
                // ORVA_BENCH_SIZES=demo (a list) while looking into one size.
                if (qEnvironmentVariableIsSet("ORVA_BENCH_SIZES") &&
                    !qEnvironmentVariable("ORVA_BENCH_SIZES").contains(QFileInfo(s.path).baseName()))
                    continue;
                const auto first = firstOpen(module, s.path, reps);
                rows.push_back({QString("editor open, first in a fresh process (%1)").arg(s.label), "ms", first.first,
                                first.second, s.target});
                const auto open = repeatedOpen(module, s.path, reps);
                rows.push_back({QString("editor open, repeated (%1)").arg(s.label), "ms", open.first, open.second,
                                s.target});
            }
            printTable(rows);
        }

        const QString saveDb = g_work + "/save.fdb";
        QFile::remove(saveDb);
        QFile::copy(large, saveDb);
        if (want("save")) {
            const auto sv = saveMeasurement(module, saveDb, reps);
            rows.push_back({QString("save: name changed, four pictures kept, %1 cores").arg(allowedCpuCount()), "ms",
                            sv.first, sv.second, 1.3});
            const QString oneCoreDb = g_work + "/save-1core.fdb";
            QFile::remove(oneCoreDb);
            QFile::copy(large, oneCoreDb);
            const int cpu = firstAllowedCpu();
            const auto one = runChild({"save", "--db", oneCoreDb, "--reps", QString::number(reps)}, cpu);
            rows.push_back({QString("save: the same on 1 core (taskset -c %1)").arg(cpu), "ms", one.at("ours_ms"),
                            one.at("bare_ms"), 1.3});
            printTable(rows);
        }

        if (want("keystroke")) {
            const TypingFigures ty = typingMeasurement(module, saveDb, reps);
            rows.push_back({"keystroke in the name edit: drafts on / off", "us", ty.keyOn, ty.keyOff, 1.10});
            rows.push_back({"a field's entry taken (edit left): drafts on / off", "us", ty.takenOn, ty.takenOff, 0});
            printTable(rows);
        }

        if (want("import")) {
            QString photo = qEnvironmentVariable("ORVA_BENCH_PHOTO");
            if (photo.isEmpty())
                photo = twelveMegapixelPhoto();
            const QString small = QStringLiteral("/usr/share/backgrounds/mate/nature/RainDrops.jpg");
            std::vector<ImportCase> cases;
            if (QFile::exists(small)) {
                cases.push_back({"import accepted: 1920 x 1200 photograph, JPEG", small, true});
                cases.push_back({"import accepted: the same pixels as PNG", asPng(small), true});
            }
            if (QFile::exists(photo)) {
                cases.push_back({"import refused: 12 MP photograph, JPEG", photo, false});
                cases.push_back({"import refused: the same pixels as PNG", asPng(photo), false});
            }
            for (const ImportCase &c : cases) {
                if (c.file.isEmpty())
                    continue;
                const auto im = importPicture(module, saveDb, c, reps);
                rows.push_back({c.name, "ms", im.first, im.second, 1.2});
            }
            printTable(rows);
        }

        if (want("memory")) {
            QTemporaryDir dataDir(g_work + "/host-XXXXXX");
            QDir().mkpath(dataDir.path() + "/DB");
            QFile::copy(large, dataDir.path() + "/DB/ORVAIS.GDB");
            std::vector<double> peakEditor, peakEmpty;
            std::vector<std::map<QString, double>> editor, empty, smallCache;
            for (int i = 0; i < 3; ++i) {
                peakEditor.push_back(hostPeakMb(dataDir.path(), true));
                peakEmpty.push_back(hostPeakMb(dataDir.path(), false));
                editor.push_back(runChild({"memory", "--db", large, "--editor"}));
                empty.push_back(runChild({"memory", "--db", large}));
                smallCache.push_back(runChild({"memory", "--db", large, "--editor", "--buffers", "50"}));
            }
            const auto ed = medians(editor), em = medians(empty), sc = medians(smallCache);
            rows.push_back({"host peak resident (orvais-host): editor / empty window", "MB", median(peakEditor),
                            median(peakEmpty), 30, true});
            rows.push_back({"resident now: editor open / empty window", "MB", mb(ed.at("VmRSS")), mb(em.at("VmRSS")), 0,
                            true});
            rows.push_back({"  anonymous memory (RssAnon)", "MB", mb(ed.at("RssAnon")), mb(em.at("RssAnon")), 0, true});
            rows.push_back({"  file-backed pages (RssFile)", "MB", mb(ed.at("RssFile")), mb(em.at("RssFile")), 0, true});
            rows.push_back({"    of them font files", "MB", mb(ed.at("FontRss")), mb(em.at("FontRss")), 0, true});
            rows.push_back({"    of them shared libraries", "MB", mb(ed.at("LibraryRss")), mb(em.at("LibraryRss")), 0,
                            true});
            rows.push_back({"  anonymous, engine page cache: default / 50 pages", "MB", mb(ed.at("RssAnon")),
                            mb(sc.at("RssAnon")), 0, true});
            rows.push_back({"  anonymous, pictures held decoded / all four decoded", "MB", mb(ed.at("PicturesKb")),
                            mb(ed.at("AllPicturesKb")), 0, true});
            // What the smaller cache does to a refresh, which reads the
            // scanned pages again.
            std::vector<std::map<QString, double>> refreshOurs, refreshLarge;
            for (int i = 0; i < 3; ++i)
                inTurns(i, {[&] { refreshOurs.push_back(runChild({"refresh", "--db", large, "--reps", "5"})); },
                            [&] {
                                refreshLarge.push_back(
                                    runChild({"refresh", "--db", large, "--reps", "5", "--buffers", "2048"}));
                            }});
            std::printf("refresh of the open editor: %.1f ms with the layer's %d-page cache, %.1f ms with 2048 pages\n",
                        medians(refreshOurs).at("refresh_ms"), fbd::Connection::kEmbeddedPageBuffers,
                        medians(refreshLarge).at("refresh_ms"));
            const double pageKb = ed.at("page_size") / 1024.0;
            std::printf("\nengine page cache: %.0f buffers of %.0f KB (%.1f MB at most); %.0f pages read by the "
                        "editor's open (%.1f MB); database memory %.1f MB allocated, %.1f MB used; with a 50-page "
                        "cache (%.0f buffers) %.1f MB allocated\n",
                        ed.at("page_buffers"), pageKb, mb(ed.at("page_buffers") * pageKb), ed.at("page_reads"),
                        mb(std::min(ed.at("page_reads"), ed.at("page_buffers")) * pageKb),
                        ed.at("db_allocated") / 1048576.0, ed.at("db_used") / 1048576.0, sc.at("page_buffers"),
                        sc.at("db_allocated") / 1048576.0);
            std::printf("empty window: %.0f pages read; database memory %.1f MB allocated\n", em.at("page_reads"),
                        em.at("db_allocated") / 1048576.0);
            std::printf("file-backed pages, editor open: %.1f MB resident, %.1f MB proportional share (Pss_File)\n",
                        mb(ed.at("RssFile")), mb(ed.at("Pss_File")));
            printTable(rows);
        }

        if (want("network")) {
            const quint16 port = quint16(qEnvironmentVariableIntValue("ORVA_BENCH_SERVER_PORT"));
            if (port == 0)
                throw std::runtime_error("the network benchmark needs the private server that scripts/bench.sh starts");
            // Owned by the server's login, which the editor's connections
            // through the server use.
            const QString local = g_work + "/network-source-200.fdb";
            ensureDatabase(local, 200, qEnvironmentVariable("ORVA_BENCH_SERVER_USER"));
            // The server's own copies (network-200-*.fdb): nothing else opens
            // them while it runs.
            networkMeasurement(module, port, g_work + "/network-200.fdb", local, g_work, qMax(1, quick ? 1 : reps / 3));
        }

        if (!quick && want("growth")) {
            const QString zero = g_work + "/large-0.fdb", million = g_work + "/large-1m.fdb";
            ensureDatabase(zero, 0);
            ensureDatabase(million, 1000000);
            std::vector<std::pair<int, QString>> sizes = {{0, zero}, {100000, large}, {1000000, million}};
            std::vector<double> openMs, sumsMs;
            for (const auto &[n, path] : sizes) {
                // The module's open and the sums alone take turns, as the
                // other rows' two sides do.
                Host h(&module, path);
                recordOpen(h); // warm
                BareSession bare(path);
                std::vector<double> s, o;
                auto sums = [&] {
                    for (const char *sql : {"managed", "lost"}) {
                        const bool lost = QByteArray(sql) == "lost";
                        bare.fetchAll(QString("select sum(MULTISTOREIESHOUSE) as MULTISTOREIESHOUSE,sum(HIGHSTOREIESHOUSE) as "
                                              "HIGHSTOREIESHOUSE,sum(ApartmentVilla) as ApartmentVilla, sum(OfficeBuilding) as "
                                              "OfficeBuilding,sum(BusinessBuidling) as BusinessBuilding,sum(IndustrialBuiding) as "
                                              "IndustrialBuilding,sum(OtherBuilding) as OtherBuilding from TBWYPROJECTS where ") +
                                      (lost ? "(PRJLOSEREASONNUM is not null ) and (rtrim(ltrim(PRJLOSEREASONNUM))<>'')"
                                            : "(PRJLOSEREASONNUM is null ) or (rtrim(ltrim(PRJLOSEREASONNUM))='')"));
                    }
                };
                sums();
                for (int i = 0; i < qMax(3, reps / 2); ++i)
                    inTurns(i, {[&] {
                                    QElapsedTimer t;
                                    t.start();
                                    h.showEditor();
                                    QApplication::processEvents();
                                    o.push_back(t.nsecsElapsed() / 1e6);
                                    h.closeEditor();
                                },
                                [&] {
                                    QElapsedTimer t;
                                    t.start();
                                    sums();
                                    s.push_back(t.nsecsElapsed() / 1e6);
                                }});
                openMs.push_back(median(o));
                sumsMs.push_back(median(s));
                std::printf("projects %7d: editor open %8.1f ms, the two area sums %8.1f ms\n", n, openMs.back(),
                            sumsMs.back());
            }
            const double growth = openMs[2] - openMs[0];
            const double sumsGrowth = sumsMs[2] - sumsMs[0];
            rows.push_back({"growth 0 -> 1,000,000 projects vs the sums", "ms", growth, sumsGrowth, 1.2});
        }
        if (errorsShown > 0)
            throw std::runtime_error("the editor showed an error");
        printTable(rows);
        std::printf("\ncores: %d (allowed: %d)\n", QThread::idealThreadCount(), allowedCpuCount());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
