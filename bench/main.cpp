// Benchmarks of the module against the bare engine API on the same work,
// each ratio measured side by side in one run (medians of alternating runs).
//   orva-bench [--work DIR] [--reps N] [--quick] [--only open|save|import|memory|growth]
// The large databases are generated into the work folder on first use.
#include "BareReplay.h"

#include "fbdata/Connection.h"
#include "fbdata/Query.h"
#include "fbdata/Trace.h"
#include "fbdata/Transaction.h"
#include "formkit/FileDialog.h"
#include "formkit/Guard.h"
#include "formkit/MessageDlg.h"
#include "orva/HostSystem.h"
#include "orva/ORVACorpInfo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <optional>


namespace {

QString g_binDir;

struct Module
{
    void *handle = nullptr;
    orva::DllGetClassObjectFn getClassObject = nullptr;
    explicit Module(const QString &path)
    {
        handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw std::runtime_error(dlerror());
        getClassObject = reinterpret_cast<orva::DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    }
};

class BenchHost final : public orva::IHostSystem
{
public:
    orva::HRESULT QueryInterface(const orva::GUID &iid, void **out) override
    {
        if (iid == orva::IID_IUnknown || iid == orva::IID_IHostSystem) {
            *out = static_cast<orva::IHostSystem *>(this);
            return orva::S_OK;
        }
        *out = nullptr;
        return orva::E_NOINTERFACE;
    }
    orva::ULONG AddRef() override { return 2; }
    orva::ULONG Release() override { return 1; }
    std::uint32_t GetAppHandle() override { return 1; }
    orva::HRESULT AddChildForm(const char16_t *, QWidget *) override { return orva::S_OK; }
    orva::HRESULT RemoveChildForm(QWidget *) override { return orva::S_OK; }
    orva::HRESULT Reserved() override { return orva::S_OK; }
    QWidget *GetMainForm() override { return main; }
    fbd::Connection *GetDatabase() override { return database; }
    QWidget *main = nullptr;
    fbd::Connection *database = nullptr;
};

struct Host
{
    QMainWindow window;
    QMdiArea *area = new QMdiArea(&window);
    fbd::Connection conn;
    fbd::Transaction tr;
    BenchHost host;
    Module &module;

    Host(Module &m, const QString &db) : module(m)
    {
        window.setCentralWidget(area);
        window.resize(1024, 768);
        window.show();
        conn.setDatabaseName(db);
        conn.open();
        tr.setDefaultDatabase(&conn);
        tr.setParams({"read_committed", "rec_version", "nowait"});
        conn.setDefaultTransaction(&tr);
        host.main = &window;
        host.database = &conn;
    }
    ~Host()
    {
        closeEditor();
        if (tr.inTransaction())
            tr.rollback();
        conn.close();
    }
    QWidget *showEditor()
    {
        orva::IClassFactory *f = nullptr;
        module.getClassObject(orva::CLSID_ORVACorpInfo, orva::IID_IClassFactory, reinterpret_cast<void **>(&f));
        orva::IORVACorpInfo *obj = nullptr;
        f->CreateInstance(nullptr, orva::IID_IORVACorpInfo, reinterpret_cast<void **>(&obj));
        f->Release();
        obj->ShowForm(&host);
        obj->Release();
        const auto subs = area->subWindowList();
        return subs.isEmpty() ? nullptr : subs.first()->widget();
    }
    void closeEditor()
    {
        for (QMdiSubWindow *s : area->subWindowList()) {
            delete s->widget();
            delete s;
        }
        QApplication::processEvents();
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Row
{
    QString name, unit;
    double ours, bare;
    double target;
};

void printTable(const std::vector<Row> &rows)
{
    std::printf("\n| %-44s | %12s | %12s | %7s | %7s |\n", "benchmark", "module", "baseline", "ratio", "target");
    std::printf("|%s|%s|%s|%s|%s|\n", QByteArray(46, '-').constData(), QByteArray(14, '-').constData(),
                QByteArray(14, '-').constData(), QByteArray(9, '-').constData(), QByteArray(9, '-').constData());
    for (const Row &r : rows)
        std::printf("| %-44s | %9.1f %-2s | %9.1f %-2s | %7.2f | %7.2f |\n", r.name.toUtf8().constData(), r.ours,
                    r.unit.toUtf8().constData(), r.bare, r.unit.toUtf8().constData(),
                    r.bare > 0 ? r.ours / r.bare : 0.0, r.target);
    std::fflush(stdout);
}

std::vector<fbd::TraceEvent> traced(const std::function<void()> &fn)
{
    std::vector<fbd::TraceEvent> events;
    auto prev = fbd::setTraceHandler([&](const fbd::TraceEvent &e) { events.push_back(e); });
    fn();
    fbd::setTraceHandler(prev);
    return events;
}

// Generated once; again when the generator (and with it the schema it
// carries) is newer than the file.
void ensureDatabase(const QString &path, int projects)
{
    const QFileInfo file(path), generator(g_binDir + "/demo-largedb");
    if (file.exists() && file.lastModified() >= generator.lastModified())
        return;
    QFile::remove(path);
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(g_binDir + "/demo-largedb", {"--projects", QString::number(projects), path});
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        throw std::runtime_error("demo-largedb failed");
}

// Milliseconds of ShowForm (window made and its show steps run) against the
// bare replay of the statements it ran.
std::pair<double, double> editorOpen(Module &m, const QString &db, int reps)
{
    Host h(m, db);
    std::vector<fbd::TraceEvent> events;
    // Closing the window closes the cursors it left open, so the trace also
    // tells how many rows those had fetched.
    events = traced([&] {
        h.showEditor();
        h.closeEditor();
    });
    bench::BareSession bare(db);
    bare.replay(events); // warm both paths
    std::vector<double> ours, base, build;
    for (int i = 0; i < reps; ++i) {
        QElapsedTimer t;
        t.start();
        double firstStatement = -1;
        const bool verbose = i == 0 && qEnvironmentVariableIsSet("ORVA_BENCH_VERBOSE");
        auto prev = fbd::setTraceHandler([&](const fbd::TraceEvent &e) {
            if (firstStatement < 0)
                firstStatement = t.nsecsElapsed() / 1e6;
            if (verbose)
                std::printf("  %8.1f ms %s %d %s\n", t.nsecsElapsed() / 1e6,
                            e.kind == fbd::TraceEvent::Open ? "open " : e.kind == fbd::TraceEvent::Closed ? "close" : "exec ",
                            e.rows, qPrintable(e.sql.left(70)));
        });
        h.showEditor();
        ours.push_back(t.nsecsElapsed() / 1e6);
        fbd::setTraceHandler(prev);
        build.push_back(firstStatement);
        h.closeEditor();
        t.restart();
        bare.replay(events);
        base.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("editor open on %s: %.1f ms until the first statement (window construction)\n",
                qPrintable(QFileInfo(db).fileName()), median(build));
    return {median(ours), median(base)};
}

QByteArray encodeJpeg(const QImage &src)
{
    const QImage img = src.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(img.width());
    c.image_height = JDIMENSION(img.height());
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 25, TRUE);
    c.smoothing_factor = 5;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(img.constScanLine(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray out(reinterpret_cast<char *>(buf), qsizetype(size));
    free(buf);
    return out;
}

// Milliseconds of a save with a changed name and four pictures present,
// against the bare replay of its statements plus four libjpeg encodes.
std::pair<double, double> save(Module &m, const QString &db, int reps)
{
    Host h(m, db);
    QWidget *editor = h.showEditor();
    auto *q = editor->findChild<fbd::Query *>("IBQ_CorpInfo");
    auto *btn = editor->findChild<QAbstractButton *>("btnSave");
    // The pictures as the views hold them, for the baseline's encodes.
    std::vector<QImage> images;
    {
        fbd::Query pics;
        pics.setDatabase(&h.conn);
        pics.setTransaction(&h.tr);
        pics.setSql("select CORPPIC from tbwypicture order by CORPPICNUM");
        pics.open();
        for (; !pics.eof(); pics.next())
            images.push_back(QImage::fromData(pics.fieldByName("CORPPIC")->asBytes()));
        pics.close();
    }
    const QString base = q->fieldByName("CORPNAME")->asString();
    auto change = [&](int i) {
        q->edit();
        q->fieldByName("CORPNAME")->setString(base.left(20) + QString::number(i));
    };
    change(0);
    std::vector<fbd::TraceEvent> events = traced([&] { btn->click(); });
    bench::BareSession bare(db);
    std::vector<double> ours, baseline;
    for (int i = 1; i <= reps; ++i) {
        change(i);
        QElapsedTimer t;
        t.start();
        // The first save's statements with their times, on request.
        std::optional<fbd::TraceHandler> prev;
        if (i == 1 && qEnvironmentVariableIsSet("ORVA_BENCH_VERBOSE"))
            prev = fbd::setTraceHandler([&](const fbd::TraceEvent &e) {
                std::printf("  %8.1f ms %s %s\n", t.nsecsElapsed() / 1e6,
                            e.kind == fbd::TraceEvent::Open ? "open " : e.kind == fbd::TraceEvent::Closed ? "close" : "exec ",
                            qPrintable(e.sql.left(70)));
            });
        btn->click();
        ours.push_back(t.nsecsElapsed() / 1e6);
        if (prev)
            fbd::setTraceHandler(*prev);
        t.restart();
        for (const QImage &img : images)
            encodeJpeg(img);
        bare.replay(events);
        bare.commitRetaining();
        baseline.push_back(t.nsecsElapsed() / 1e6);
    }
    return {median(ours), median(baseline)};
}

// Milliseconds of importing a photograph into slot 1 against libjpeg-turbo's
// own djpeg | cjpeg pipeline on the same file.
std::pair<double, double> import(Module &m, const QString &db, const QString &photo, int reps)
{
    Host h(m, db);
    QWidget *editor = h.showEditor();
    auto *button = editor->findChild<QAbstractButton *>("SpeedButton1");
    auto prevFile = fk::setOpenFileHandler([&](const fk::OpenFileRequest &) { return std::optional<QString>(photo); });
    auto prevMsg = fk::setMessageDlgHandler([](const fk::MessageRequest &) { return int(fk::mrOk); });
    std::vector<double> ours, base;
    for (int i = 0; i < reps; ++i) {
        QElapsedTimer t;
        t.start();
        button->click();
        ours.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        QProcess p;
        p.start("sh", {"-c", QString("djpeg '%1' | cjpeg -quality 25 -smooth 5 > /dev/null").arg(photo)});
        p.waitForFinished(-1);
        base.push_back(t.nsecsElapsed() / 1e6);
    }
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
// 4000 x 3000 pixels once and kept in the work folder.
QString twelveMegapixelPhoto(const QString &work)
{
    const QString out = work + "/photo-12mp.jpg";
    if (QFile::exists(out))
        return out;
    QImage img(QStringLiteral("/usr/share/backgrounds/mate/nature/Dune.jpg"));
    if (img.isNull())
        return QString();
    img.scaled(4000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(out, "JPEG", 92);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    g_binDir = QCoreApplication::applicationDirPath();
    QString work = QDir::tempPath() + "/orva-bench";
    int reps = 7;
    bool quick = false;
    QString only;
    const QStringList a = app.arguments();
    for (int i = 1; i < a.size(); ++i) {
        if (a[i] == "--work" && i + 1 < a.size())
            work = a[++i];
        else if (a[i] == "--reps" && i + 1 < a.size())
            reps = a[++i].toInt();
        else if (a[i] == "--quick")
            quick = true;
        else if (a[i] == "--only" && i + 1 < a.size())
            only = a[++i];
    }
    QDir().mkpath(work);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    fk::setErrorDisplayHandler([](const QString &msg, QObject *) {
        std::fprintf(stderr, "error shown: %s\n", msg.toUtf8().constData());
    });
    fk::setMessageDlgHandler([](const fk::MessageRequest &r) {
        std::fprintf(stderr, "message: %s\n", r.text.toUtf8().constData());
        return int(fk::mrOk);
    });

    try {
        Module module(g_binDir + "/ORVACorpInfo.so");
        const QString large = work + "/large-100k.fdb";
        ensureDatabase(large, 100000);
        std::vector<Row> rows;
        auto want = [&](const char *name) { return only.isEmpty() || only == QLatin1String(name); };

        if (want("open")) {
            const auto open = editorOpen(module, large, reps);
            rows.push_back({"editor open (100,000 projects)", "ms", open.first, open.second, 1.3});
            printTable(rows);
        }

        const QString saveDb = work + "/save.fdb";
        QFile::remove(saveDb);
        QFile::copy(large, saveDb);
        if (want("save")) {
            const auto sv = save(module, saveDb, reps);
            rows.push_back({"save: name changed, four pictures", "ms", sv.first, sv.second, 1.3});
            printTable(rows);
        }

        QString photo = qEnvironmentVariable("ORVA_BENCH_PHOTO");
        if (photo.isEmpty())
            photo = twelveMegapixelPhoto(work);
        if (want("import") && !photo.isEmpty() && QFile::exists(photo)) {
            const auto im = import(module, saveDb, photo, qMax(3, reps / 2));
            rows.push_back({"picture import (12 MP photograph)", "ms", im.first, im.second, 1.2});
            printTable(rows);
        }

        if (want("memory")) {
            QTemporaryDir dataDir(work + "/host-XXXXXX");
            QDir().mkpath(dataDir.path() + "/DB");
            QFile::copy(large, dataDir.path() + "/DB/ORVAIS.GDB");
            const double withEditor = hostPeakMb(dataDir.path(), true);
            const double without = hostPeakMb(dataDir.path(), false);
            rows.push_back({"host peak RSS: editor open / empty window", "MB", withEditor, without, 0});
            std::printf("\neditor adds %.1f MB of peak resident memory (target: at most 40 MB)\n",
                        withEditor - without);
        }

        if (!quick && want("growth")) {
            const QString zero = work + "/large-0.fdb", million = work + "/large-1m.fdb";
            ensureDatabase(zero, 0);
            ensureDatabase(million, 1000000);
            std::vector<std::pair<int, QString>> sizes = {{0, zero}, {100000, large}, {1000000, million}};
            std::vector<double> openMs, sumsMs;
            for (const auto &[n, path] : sizes) {
                openMs.push_back(editorOpen(module, path, qMax(3, reps / 2)).first);
                bench::BareSession bare(path);
                std::vector<double> s;
                for (int i = 0; i < qMax(3, reps / 2); ++i) {
                    QElapsedTimer t;
                    t.start();
                    for (const char *sql : {"managed", "lost"}) {
                        const bool lost = QByteArray(sql) == "lost";
                        bare.fetchAll(QString("select sum(MULTISTOREIESHOUSE) as MULTISTOREIESHOUSE,sum(HIGHSTOREIESHOUSE) as "
                                              "HIGHSTOREIESHOUSE,sum(ApartmentVilla) as ApartmentVilla, sum(OfficeBuilding) as "
                                              "OfficeBuilding,sum(BusinessBuidling) as BusinessBuilding,sum(IndustrialBuiding) as "
                                              "IndustrialBuilding,sum(OtherBuilding) as OtherBuilding from TBWYPROJECTS where ") +
                                      (lost ? "(PRJLOSEREASONNUM is not null ) and (rtrim(ltrim(PRJLOSEREASONNUM))<>'')"
                                            : "(PRJLOSEREASONNUM is null ) or (rtrim(ltrim(PRJLOSEREASONNUM))='')"));
                    }
                    s.push_back(t.nsecsElapsed() / 1e6);
                }
                sumsMs.push_back(median(s));
                std::printf("projects %7d: editor open %8.1f ms, the two area sums %8.1f ms\n", n, openMs.back(),
                            sumsMs.back());
            }
            const double growth = openMs[2] - openMs[0];
            const double sumsGrowth = sumsMs[2] - sumsMs[0];
            rows.push_back({"growth 0 -> 1,000,000 projects vs the sums", "ms", growth, sumsGrowth, 1.2});
        }
        printTable(rows);
        std::printf("\ncores: %d\n", QThread::idealThreadCount());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
