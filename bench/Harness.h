#pragma once
// What the measurements share: the plug-in loaded as a host loads it, a
// small host around it, the statement trace, medians, the figures of a
// process's memory and the JPEG coding of the baselines.
#include "fbdata/Connection.h"
#include "fbdata/Trace.h"
#include "fbdata/Transaction.h"
#include "orva/HostSystem.h"
#include "orva/ORVACorpInfo.h"

#include <QByteArray>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace bench {

// The folder of this program, where the plug-in and the host lie.
extern QString g_binDir;

struct Module
{
    void *handle = nullptr;
    orva::DllGetClassObjectFn getClassObject = nullptr;
    explicit Module(const QString &path);
};

class BenchHost final : public orva::IHostSystem
{
public:
    orva::HRESULT QueryInterface(const orva::GUID &iid, void **out) override;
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

// A main window with its MDI area and the host's own open connection, as
// the real host makes them before the user opens the editor. The module
// may be given later (a fresh process loads it at the first open).
struct Host
{
    QMainWindow window;
    QMdiArea *area = new QMdiArea(&window);
    fbd::Connection conn;
    fbd::Transaction tr;
    BenchHost host;
    Module *module = nullptr;

    // params: the connection's (a server's login).
    Host(Module *m, const QString &db, const QStringList &params = {});
    ~Host();
    QWidget *showEditor();
    void closeEditor();
    QByteArray storedPicture(int slot);
    std::vector<QImage> storedImages();
};

// The stored picture of a slot as its row holds it (empty when none).
QByteArray storedPicture(fbd::Connection &conn, fbd::Transaction &tr, int slot);
// Every stored picture, decoded, in slot order.
std::vector<QImage> storedImages(fbd::Connection &conn, fbd::Transaction &tr);

double median(std::vector<double> v);

// Runs the steps of one round of a comparison, round r starting with step
// r mod n: whatever runs right after the module's work was seen to run
// slower (by 20 ms after an import), so each side takes its turn at going
// first.
void inTurns(int round, const std::vector<std::function<void()>> &steps);

// Runs fn with a trace handler that collects every statement event.
std::vector<fbd::TraceEvent> traced(const std::function<void()> &fn);
void writeEvents(const QString &file, const std::vector<fbd::TraceEvent> &events);
std::vector<fbd::TraceEvent> readEvents(const QString &file);

// libjpeg at the module's settings (quality 25, smoothing 5).
QByteArray encodeJpeg(const QImage &src);
QByteArray encodeJpeg(const unsigned char *rgb, int width, int height, int stride);
// A PNG file decoded with libpng and encoded as above, one after the other
// on the caller's thread; empty when the file cannot be read.
QByteArray pngToJpeg(const QString &file);
// The same for a JPEG file, decoded by libjpeg.
QByteArray jpegFileToJpeg(const QString &file);
// Decodes to RGB rows as a picture view needs them; false when it fails.
bool decodeJpeg(const QByteArray &jpeg);
// Decodes each distinct JPEG among the blobs once, as a window showing
// them does.
void decodePictures(const std::vector<QByteArray> &blobs);
// Decodes each distinct JPEG among the blobs once at an eighth of its size,
// which reads all of its data: what a window does at open for pictures on
// pages not shown yet (they are decoded when shown).
void checkPictures(const std::vector<QByteArray> &blobs);

// The kilobyte figures of /proc/self/status (VmHWM, VmRSS, RssAnon,
// RssFile, RssShmem) and /proc/self/smaps_rollup (Pss_File, Shared_Clean,
// Private_Clean, ...), by name.
std::map<QString, double> processMemoryKb();

// A program line of results a child process prints and its parent reads:
//   RESULT name value
void printResult(const QString &name, double value);
std::map<QString, double> parseResults(const QByteArray &output);

} // namespace bench
