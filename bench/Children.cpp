#include "Children.h"

#include "BareReplay.h"
#include "HostWindow.h"
#include "PlainTree.h"

#include "fbdata/Field.h"
#include "fbdata/Query.h"
#include "formkit/ImageView.h"
#include "formkit/MessageDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMdiSubWindow>
#include <QMdiArea>
#include <QMainWindow>
#include <QLabel>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

namespace bench {

namespace {

QString argValue(const QStringList &args, const QString &name, const QString &fallback = QString())
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

// Resident kilobytes of this process's file-backed pages by kind of file,
// from /proc/self/smaps: "FontRss" (font files, shared read-only pages),
// "LibraryRss" (shared libraries) and "OtherFileRss".
std::map<QString, double> fileBackedKb()
{
    std::map<QString, double> kb{{"FontRss", 0}, {"LibraryRss", 0}, {"OtherFileRss", 0}};
    QFile f(QStringLiteral("/proc/self/smaps"));
    if (!f.open(QIODevice::ReadOnly))
        return kb;
    QString kind;
    QByteArray path;
    std::map<QByteArray, double> perFile; // for ORVA_BENCH_VERBOSE
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        if (!std::isupper(static_cast<unsigned char>(line[0]))) { // a mapping's header line
            const QList<QByteArray> fields = line.simplified().split(' ');
            path = fields.size() >= 6 ? fields.mid(5).join(' ').toLower() : QByteArray();
            if (!path.startsWith('/'))
                kind.clear(); // anonymous, heap, stack
            else if (path.contains("/fonts/") || path.endsWith(".ttc") || path.endsWith(".otf") || path.endsWith(".ttf"))
                kind = "FontRss";
            else if (path.contains(".so"))
                kind = "LibraryRss";
            else
                kind = "OtherFileRss";
        } else if (!kind.isEmpty() && line.startsWith("Rss:")) {
            const double rss = line.mid(4, line.size() - 7).trimmed().toDouble();
            kb[kind] += rss;
            perFile[path] += rss;
        }
    }
    if (qEnvironmentVariableIsSet("ORVA_BENCH_VERBOSE")) {
        std::vector<std::pair<double, QByteArray>> largest;
        for (const auto &[file, rss] : perFile)
            largest.emplace_back(rss, file);
        std::sort(largest.rbegin(), largest.rend());
        for (size_t i = 0; i < largest.size() && i < 15; ++i)
            std::fprintf(stderr, "  %8.0f kB %s\n", largest[i].first, largest[i].second.constData());
    }
    return kb;
}

// The real host's main window (menus, MDI area, module loader) on its own
// connection, opened as the host program opens it.
struct FreshHost
{
    fbd::Connection conn;
    fbd::Transaction tr;
    std::unique_ptr<host::HostWindow> window;

    explicit FreshHost(const QString &db)
    {
        conn.setObjectName(QStringLiteral("HostDatabase"));
        tr.setParams({"read_committed", "rec_version", "nowait"});
        tr.setDefaultDatabase(&conn);
        conn.setDefaultTransaction(&tr);
        conn.setDatabaseName(db);
        conn.open();
        window = std::make_unique<host::HostWindow>(&conn, [](const QString &m) {
            std::fprintf(stderr, "host error: %s\n", m.toUtf8().constData());
        });
        window->show();
        QApplication::processEvents();
    }
    ~FreshHost()
    {
        window.reset();
        if (tr.inTransaction())
            tr.rollback();
        conn.close();
    }
    // The menu command "物业管理企业基本信息".
    void openEditor()
    {
        if (!window->openCorpInfo() || window->childCaptions().isEmpty())
            throw std::runtime_error("the editor did not open");
    }
};

// The first editor open of a fresh host process, as its menu command does
// it: the plug-in loaded from the host's folder, the window made and its
// show steps run, on the host's connection opened before.
int firstOpen(const QStringList &args)
{
    FreshHost h(argValue(args, "--db"));
    QElapsedTimer t;
    double firstStatement = -1;
    auto prev = fbd::setTraceHandler([&](const fbd::TraceEvent &) {
        if (firstStatement < 0)
            firstStatement = t.nsecsElapsed() / 1e6;
    });
    t.start();
    h.openEditor();
    const double shown = t.nsecsElapsed() / 1e6;
    fbd::setTraceHandler(prev);
    QApplication::processEvents(); // the first paint
    const double open = t.nsecsElapsed() / 1e6;
    printResult("build_ms", firstStatement);
    printResult("shown_ms", shown);
    printResult("open_ms", open);
    return 0;
}

// The baseline of the first open: a fresh attachment of a fresh process
// preparing and running the statements of an editor open, and decoding the
// pictures they read.
int firstBare(const QStringList &args)
{
    const std::vector<fbd::TraceEvent> events = readEvents(argValue(args, "--events"));
    const PlainTree tree = readTree(argValue(args, "--tree"));
    BareSession bare(argValue(args, "--db"));
    // The main window with its document area, there before the open as the
    // host's is.
    QMainWindow window;
    auto *area = new QMdiArea(&window);
    window.setCentralWidget(area);
    window.resize(1024, 768);
    window.show();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    bare.replay(events);
    const double sql = t.nsecsElapsed() / 1e6;
    checkPictures(bare.blobsRead());
    const double pictures = t.nsecsElapsed() / 1e6;
    QWidget *root = buildTree(tree, nullptr, plainTreeWithLayouts());
    const double widgets = t.nsecsElapsed() / 1e6;
    QMdiSubWindow *sub = area->addSubWindow(root);
    sub->showMaximized();
    QApplication::processEvents();
    const double open = t.nsecsElapsed() / 1e6;
    printResult("open_ms", open);
    printResult("sql_ms", sql);
    printResult("pictures_ms", pictures - sql);
    printResult("widgets_ms", widgets - pictures);
    printResult("paint_ms", open - widgets);
    return 0;
}

// What styles and fonts cost a fresh process: the first window it shows,
// one label with Chinese text and the required star in the editor's face,
// styled and painted.
int firstStyle(const QStringList &)
{
    QElapsedTimer s;
    s.start();
    QWidget probe;
    auto *label = new QLabel(QStringLiteral("物业管理企业基本信息 <font color=red>*</font>"), &probe);
    label->setFont(QFont(QStringLiteral("宋体"), 9));
    probe.show();
    QApplication::processEvents();
    printResult("style_ms", s.nsecsElapsed() / 1e6);
    return 0;
}

// The resident memory of a host with its connection open, with the editor
// open (--editor) or with the empty main window, and what the engine says
// about its page cache. --buffers N makes the engine's cache N pages.
int memory(const QStringList &args)
{
    const QString db = argValue(args, "--db");
    const int buffers = argValue(args, "--buffers", "0").toInt();
    // The first attachment of the process sets the cache of the file; it
    // goes once the host's own connection holds the file.
    std::unique_ptr<BareSession> first;
    if (buffers > 0)
        first = std::make_unique<BareSession>(db, buffers);
    FreshHost h(db);
    first.reset();
    const bool editor = args.contains("--editor");
    if (editor)
        h.openEditor();
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    for (const auto &[name, kb] : processMemoryKb())
        printResult(name, kb);
    for (const auto &[name, kb] : fileBackedKb())
        printResult(name, kb);
    if (editor) {
        // The pictures the views hold decoded (those of pages shown), and
        // all four as they would be decoded, 4 bytes a pixel.
        double held = 0, all = 0;
        for (const fk::ImageView *v : h.window->findChildren<fk::ImageView *>())
            if (v->isDecoded())
                held += double(v->pictureSize().width()) * v->pictureSize().height() * 4;
        for (const QImage &img : storedImages(h.conn, h.tr))
            all += double(img.width()) * img.height() * 4;
        printResult("PicturesKb", held / 1024);
        printResult("AllPicturesKb", all / 1024);
    }

    fbd::Query q;
    q.setDatabase(&h.conn);
    q.setTransaction(&h.tr);
    q.setSql("select d.MON$PAGE_SIZE, d.MON$PAGE_BUFFERS, i.MON$PAGE_READS, m.MON$MEMORY_USED, "
             "m.MON$MEMORY_ALLOCATED from MON$DATABASE d join MON$IO_STATS i on i.MON$STAT_ID = d.MON$STAT_ID "
             "join MON$MEMORY_USAGE m on m.MON$STAT_ID = d.MON$STAT_ID");
    q.open();
    if (!q.eof()) {
        printResult("page_size", q.fieldByName("MON$PAGE_SIZE")->asFloat());
        printResult("page_buffers", q.fieldByName("MON$PAGE_BUFFERS")->asFloat());
        printResult("page_reads", q.fieldByName("MON$PAGE_READS")->asFloat());
        printResult("db_used", q.fieldByName("MON$MEMORY_USED")->asFloat());
        printResult("db_allocated", q.fieldByName("MON$MEMORY_ALLOCATED")->asFloat());
    }
    q.close();
    return 0;
}

// The refresh of an open editor (the record, the lookups and the sums read
// again) in a process whose engine page cache of the file is the layer's
// own (--buffers 0) or N pages.
int refresh(const QStringList &args)
{
    const QString db = argValue(args, "--db");
    const int buffers = argValue(args, "--buffers", "0").toInt();
    std::unique_ptr<BareSession> first;
    if (buffers > 0)
        first = std::make_unique<BareSession>(db, buffers);
    FreshHost h(db);
    first.reset();
    h.openEditor();
    QWidget *editor = h.window->findChild<QWidget *>(QStringLiteral("Fm_CorpInfo"));
    auto *button = editor ? editor->findChild<QAbstractButton *>(QStringLiteral("BtnRefresh")) : nullptr;
    if (!button)
        throw std::runtime_error("no refresh button");
    button->click(); // warm
    std::vector<double> ms;
    for (int i = 0; i < argValue(args, "--reps", "7").toInt(); ++i) {
        QElapsedTimer t;
        t.start();
        button->click();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    printResult("refresh_ms", median(ms));
    return 0;
}

int save(const QStringList &args)
{
    Module module(g_binDir + "/ORVACorpInfo.so");
    const auto [ours, bare] = saveMeasurement(module, argValue(args, "--db"), argValue(args, "--reps", "7").toInt());
    printResult("ours_ms", ours);
    printResult("bare_ms", bare);
    return 0;
}

} // namespace

std::pair<double, double> saveMeasurement(Module &m, const QString &db, int reps)
{
    Host h(&m, db);
    QWidget *editor = h.showEditor();
    auto *q = editor->findChild<fbd::Query *>("IBQ_CorpInfo");
    auto *btn = editor->findChild<QAbstractButton *>("btnSave");
    auto *refresh = editor->findChild<QAbstractButton *>("BtnRefresh");
    // The pictures are not touched: the window neither reads nor writes
    // them (the trace holds no picture statement), so the baseline, which
    // replays the traced statements, has none either.
    const QString base = q->fieldByName("CORPNAME")->asString();
    auto change = [&](int i) {
        q->edit();
        q->fieldByName("CORPNAME")->setString(base.left(20) + QString::number(i));
    };
    // A save that asks or tells anything did not do the work measured here.
    QString shown;
    auto prevMsg = fk::setMessageDlgHandler([&shown](const fk::MessageRequest &r) {
        shown = r.text;
        return int(fk::mrOk);
    });
    auto click = [&] {
        btn->click();
        if (!shown.isEmpty())
            throw std::runtime_error(("a save showed a message: " + shown).toStdString());
    };
    struct RestoreMessages
    {
        fk::MessageDlgHandler previous;
        ~RestoreMessages() { fk::setMessageDlgHandler(std::move(previous)); }
    } restoreMessages{std::move(prevMsg)};
    change(0);
    std::vector<fbd::TraceEvent> events = traced(click);
    BareSession bare(db);
    // The save ends by copying the enterprise identity into the settings
    // store; the baseline writes the same bytes beside it as a QSettings
    // program does: under the lock file next to the store, atomically.
    const QString storeDir = qEnvironmentVariable("XDG_CONFIG_HOME") + "/VRAX";
    QByteArray storeBytes;
    {
        QFile store(storeDir + "/ORVAISSYS.conf");
        if (!store.open(QIODevice::ReadOnly))
            throw std::runtime_error("the save wrote no settings store");
        storeBytes = store.readAll();
    }
    auto writeStore = [&] {
        QLockFile lock(storeDir + "/baseline-store.conf.lock");
        if (!lock.lock())
            throw std::runtime_error("the baseline could not lock its settings file");
        QSaveFile out(storeDir + "/baseline-store.conf");
        if (!out.open(QIODevice::WriteOnly) || out.write(storeBytes) != storeBytes.size() || !out.commit())
            throw std::runtime_error("the baseline could not write its settings file");
    };
    std::vector<double> ours, baseline;
    for (int i = 1; i <= reps; ++i)
        inTurns(i, {
                       [&] {
                           change(i);
                           QElapsedTimer t;
                           t.start();
                           // The first save's statements with their times, on request.
                           std::optional<fbd::TraceHandler> prev;
                           if (i == 1 && qEnvironmentVariableIsSet("ORVA_BENCH_VERBOSE"))
                               prev = fbd::setTraceHandler([&](const fbd::TraceEvent &e) {
                                   std::printf("  %8.1f ms %s %s\n", t.nsecsElapsed() / 1e6,
                                               e.kind == fbd::TraceEvent::Open     ? "open "
                                               : e.kind == fbd::TraceEvent::Closed ? "close"
                                                                                   : "exec ",
                                               qPrintable(e.sql.left(70)));
                               });
                           click();
                           ours.push_back(t.nsecsElapsed() / 1e6);
                           if (prev)
                               fbd::setTraceHandler(*prev);
                       },
                       [&] {
                           QElapsedTimer t;
                           t.start();
                           bare.replay(events);
                           bare.commitRetaining();
                           writeStore();
                           baseline.push_back(t.nsecsElapsed() / 1e6);
                           // The replay stored the first save's name again, as another
                           // user would; the window reads the record anew (untimed), so
                           // that its next save meets no other user's change and writes.
                           refresh->click();
                       },
                   });
    return {median(ours), median(baseline)};
}

int runChildMeasurement(const QString &kind, const QStringList &args)
{
    try {
        if (kind == "first-open")
            return firstOpen(args);
        if (kind == "first-bare")
            return firstBare(args);
        if (kind == "first-style")
            return firstStyle(args);
        if (kind == "memory")
            return memory(args);
        if (kind == "save")
            return save(args);
        if (kind == "refresh")
            return refresh(args);
        std::fprintf(stderr, "unknown child measurement: %s\n", qPrintable(kind));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(kind), e.what());
    }
    return 1;
}

} // namespace bench
