/*
 * Gives the benchmarks their common ground: it loads a plug-in and shows its editor in a small
 * host window, records statements, encodes and decodes pictures with libjpeg and libpng, and reads
 * the process's memory figures. A host opens its connection before the plug-in is asked for the
 * editor, and closes the editor before that connection. Recorded statements can be written to a
 * file and read back by another process, so writer and reader must agree on the order of fields.
 * Measurements pass between processes as RESULT lines on standard output, printed and parsed here.
 */
#include "Harness.h"

#include "fbdata/Field.h"
#include "fbdata/Query.h"

#include <QApplication>
#include <QDataStream>
#include <QFile>
#include <QMdiSubWindow>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <set>
#include <cstdio>
#include <dlfcn.h>
#include <stdexcept>

namespace bench {

// Empty until a program sets it. The save measurement appends a slash and the plug-in's file name.
QString g_binDir;

Module::Module(const QString &path)
{
    // RTLD_NOW resolves the plug-in's functions at load, so an unresolved one fails here and not
    // in the middle of a measurement. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // later.
    handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw std::runtime_error(dlerror());
    getClassObject = reinterpret_cast<orva::DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    if (!getClassObject)
        throw std::runtime_error("the plug-in has no DllGetClassObject");
}

orva::HRESULT BenchHost::QueryInterface(const orva::GUID &iid, void **out)
{
    // The cast matters because the caller gets a void pointer and will use it as an IHostSystem.
    // For other interfaces the pointer is nulled, so no old value is left in it.
    if (iid == orva::IID_IUnknown || iid == orva::IID_IHostSystem) {
        *out = static_cast<orva::IHostSystem *>(this);
        return orva::S_OK;
    }
    *out = nullptr;
    return orva::E_NOINTERFACE;
}

Host::Host(Module *m, const QString &db, const QStringList &params) : module(m)
{
    // The window is shown and the connection opened before the plug-in is involved, and the events
    // are processed at the end, so this work stays out of a later editor timing.
    window.setCentralWidget(area);
    window.resize(1024, 768);
    window.show();
    conn.setDatabaseName(db);
    conn.setParams(params);
    conn.open();
    tr.setDefaultDatabase(&conn);
    tr.setParams({"read_committed", "rec_version", "nowait"});
    conn.setDefaultTransaction(&tr);
    host.main = &window;
    host.database = &conn;
    QApplication::processEvents();
}

Host::~Host()
{
    // The editor's data sets use this connection, so it goes first. Work still uncommitted is then
    // rolled back.
    closeEditor();
    if (tr.inTransaction())
        tr.rollback();
    conn.close();
}

QWidget *Host::showEditor()
{
    orva::IClassFactory *f = nullptr;
    // The plug-in's entry point gives a class factory, and the factory gives the object that shows
    // the form. Both references are released after use; the window is then found through the MDI
    // area, and null is returned if none appeared there.
    module->getClassObject(orva::CLSID_ORVACorpInfo, orva::IID_IClassFactory, reinterpret_cast<void **>(&f));
    orva::IORVACorpInfo *obj = nullptr;
    f->CreateInstance(nullptr, orva::IID_IORVACorpInfo, reinterpret_cast<void **>(&obj));
    f->Release();
    obj->ShowForm(&host);
    obj->Release();
    const auto subs = area->subWindowList();
    return subs.isEmpty() ? nullptr : subs.first()->widget();
}

void Host::closeEditor()
{
    // The list is a copy, so windows can be deleted while walking it. The content goes before its
    // frame, and pending events are then handled before the caller goes on.
    for (QMdiSubWindow *s : area->subWindowList()) {
        delete s->widget();
        delete s;
    }
    QApplication::processEvents();
}

QByteArray Host::storedPicture(int slot)
{
    return bench::storedPicture(conn, tr, slot);
}

std::vector<QImage> Host::storedImages()
{
    return bench::storedImages(conn, tr);
}

QByteArray storedPicture(fbd::Connection &conn, fbd::Transaction &tr, int slot)
{
    fbd::Query q;
    q.setDatabase(&conn);
    q.setTransaction(&tr);
    q.setSql(QStringLiteral("select CORPPIC from tbwypicture where CORPPICNUM=%1").arg(slot));
    q.open();
    // No row with this number gives an empty array.
    const QByteArray bytes = q.eof() ? QByteArray() : q.fieldByName("CORPPIC")->asBytes();
    q.close();
    return bytes;
}

std::vector<QImage> storedImages(fbd::Connection &conn, fbd::Transaction &tr)
{
    std::vector<QImage> images;
    fbd::Query q;
    q.setDatabase(&conn);
    q.setTransaction(&tr);
    q.setSql("select CORPPIC from tbwypicture order by CORPPICNUM");
    q.open();
    // Each row gives one entry, in the order of CORPPICNUM; bytes that are no readable picture
    // give a null image, so positions still match the rows.
    for (; !q.eof(); q.next())
        images.push_back(QImage::fromData(q.fieldByName("CORPPIC")->asBytes()));
    q.close();
    return images;
}

double median(std::vector<double> v)
{
    // Sorts its own copy, so the caller's order is kept. An even count gives the upper of the two
    // middle values: 1, 2, 3, 4 gives 3.
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void inTurns(int round, const std::vector<std::function<void()>> &steps)
{
    // The starting step moves on by one each round. With two steps, round 1 runs the second and
    // then the first, and round 2 the other way round, so neither keeps the advantage of caches
    // the other has warmed.
    for (size_t k = 0; k < steps.size(); ++k)
        steps[(size_t(round) + k) % steps.size()]();
}

std::vector<fbd::TraceEvent> traced(const std::function<void()> &fn)
{
    std::vector<fbd::TraceEvent> events;
    // The handler refers to the local list, so the previous one must be back in place before this
    // function returns.
    auto prev = fbd::setTraceHandler([&](const fbd::TraceEvent &e) { events.push_back(e); });
    fn();
    fbd::setTraceHandler(prev);
    return events;
}

void writeEvents(const QString &file, const std::vector<fbd::TraceEvent> &events)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + file.toStdString());
    QDataStream out(&f);
    // Each list is preceded by its count, which readEvents needs to size its vectors. Parameters
    // are streamed as QVariant, so their types survive the file.
    out << quint32(events.size());
    for (const fbd::TraceEvent &e : events) {
        out << qint32(e.kind) << e.sql << e.engineSql << qint32(e.rows) << quint32(e.params.size());
        for (const QVariant &v : e.params)
            out << v;
    }
}

std::vector<fbd::TraceEvent> readEvents(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file.toStdString());
    QDataStream in(&f);
    quint32 n = 0;
    in >> n;
    std::vector<fbd::TraceEvent> events(n);
    for (fbd::TraceEvent &e : events) {
        qint32 kind = 0, rows = 0;
        quint32 params = 0;
        in >> kind >> e.sql >> e.engineSql >> rows >> params;
        e.kind = fbd::TraceEvent::Kind(kind);
        e.rows = rows;
        e.params.resize(params);
        for (QVariant &v : e.params)
            in >> v;
    }
    // One check at the end is enough, because the stream keeps its first error through later
    // reads.
    if (in.status() != QDataStream::Ok)
        throw std::runtime_error("damaged statement file " + file.toStdString());
    return events;
}

QByteArray encodeJpeg(const unsigned char *rgb, int width, int height, int stride)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself; buf and size are final once
    // jpeg_finish_compress has run.
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, set above, and reset quality and smoothing,
    // which therefore follow.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 25, TRUE);
    c.smoothing_factor = 5;
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, which moves both the loop and the row pointer.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + size_t(stride) * c.next_scanline);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray out(reinterpret_cast<char *>(buf), qsizetype(size));
    // libjpeg took this memory with malloc, so it is freed here once the bytes have been copied.
    free(buf);
    return out;
}

QByteArray encodeJpeg(const QImage &src)
{
    const QImage img = src.convertToFormat(QImage::Format_RGB888);
    // QImage pads rows to four bytes: 5 pixels take 15 bytes but a row is 16, so the real row
    // length is passed.
    return encodeJpeg(img.constBits(), img.width(), img.height(), int(img.bytesPerLine()));
}

QByteArray pngToJpeg(const QString &file)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, QFile::encodeName(file).constData()))
        return QByteArray();
    // The format decides the buffer size and row stride computed below, so it is set before both.
    // A file that cannot be read gives an empty array.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return QByteArray();
    }
    return encodeJpeg(rgb.data(), int(image.width), int(image.height), int(PNG_IMAGE_ROW_STRIDE(image)));
}

namespace {

// The libjpeg part must stay the first member: onDecodeError gets a pointer to it and casts that
// to the whole struct.
struct DecodeError
{
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void onDecodeError(j_common_ptr c)
{
    // libjpeg's own handler would end the process, and this one may not return to the library, so
    // it jumps back to decodeJpegTo.
    std::longjmp(reinterpret_cast<DecodeError *>(c->err)->jump, 1);
}

} // namespace

// Decodes into rows of `bytesPerPixel` bytes in `space`.
bool decodeJpegTo(const QByteArray &jpeg, J_COLOR_SPACE space, int bytesPerPixel, std::vector<unsigned char> &pixels,
                  int &width, int &height, int scaleDenom = 1)
{
    if (jpeg.isEmpty())
        return false;
    jpeg_decompress_struct d;
    DecodeError err;
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onDecodeError;
    // A decoding error arrives here a second time with a nonzero value; the decoder is released
    // and false returned. The jump target must be set before the first libjpeg call that can fail.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char *>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    // Colour space and scale are set between header and start: reading the header fills in
    // defaults, and the start computes the output size from them. With a denominator of 8, 1600 by
    // 1200 gives 200 by 150.
    d.out_color_space = space;
    d.scale_num = 1;
    d.scale_denom = unsigned(scaleDenom);
    jpeg_start_decompress(&d);
    const size_t stride = size_t(d.output_width) * size_t(bytesPerPixel);
    pixels.resize(stride * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = pixels.data() + stride * d.output_scanline;
        jpeg_read_scanlines(&d, &row, 1);
    }
    width = int(d.output_width);
    height = int(d.output_height);
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

bool decodeJpeg(const QByteArray &jpeg)
{
    std::vector<unsigned char> pixels;
    int w = 0, h = 0;
    // Decodes at full size and drops the pixels, leaving just whether it worked.
    return decodeJpegTo(jpeg, JCS_EXT_BGRX, 4, pixels, w, h); // the byte order of a 32-bit picture
}

void checkPictures(const std::vector<QByteArray> &blobs)
{
    std::set<QByteArray> seen;
    // FF D8 opens a JPEG, so other blobs are passed over, and equal pictures are decoded once.
    for (const QByteArray &b : blobs)
        if (b.startsWith("\xFF\xD8") && seen.insert(b).second) {
            std::vector<unsigned char> pixels;
            int w = 0, h = 0;
            // At an eighth of the size each 8 by 8 block yields one pixel, which costs far less
            // than the full decoding in decodePictures.
            decodeJpegTo(b, JCS_EXT_BGRX, 4, pixels, w, h, 8);
        }
}

void decodePictures(const std::vector<QByteArray> &blobs)
{
    std::set<QByteArray> seen;
    for (const QByteArray &b : blobs)
        if (b.startsWith("\xFF\xD8") && seen.insert(b).second)
            decodeJpeg(b);
}

QByteArray jpegFileToJpeg(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    if (!decodeJpegTo(f.readAll(), JCS_RGB, 3, rgb, w, h))
        return QByteArray();
    // The decoder packs rows without padding, so the stride is exactly three bytes a pixel.
    return encodeJpeg(rgb.data(), w, h, w * 3);
}

std::map<QString, double> processMemoryKb()
{
    std::map<QString, double> kb;
    // A file that cannot be opened is skipped. Should both have an entry of the same name, the
    // second file's value stays.
    for (const char *name : {"/proc/self/status", "/proc/self/smaps_rollup"}) {
        QFile f(QString::fromLatin1(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || !line.endsWith(" kB"))
                continue;
            bool ok = false;
            // Cuts the name and the unit off: "VmRSS:  5120 kB" gives 5120 under VmRSS.
            const double v = line.mid(colon + 1, line.size() - colon - 4).trimmed().toDouble(&ok);
            if (ok)
                kb[QString::fromLatin1(line.left(colon))] = v;
        }
    }
    return kb;
}

void printResult(const QString &name, double value)
{
    std::printf("RESULT %s %.6f\n", name.toUtf8().constData(), value);
    // Output to a pipe is buffered, so the flush lets the parent get each result as soon as it is
    // printed.
    std::fflush(stdout);
}

std::map<QString, double> parseResults(const QByteArray &output)
{
    std::map<QString, double> results;
    for (const QByteArray &line : output.split('\n')) {
        if (!line.startsWith("RESULT "))
            continue;
        const QList<QByteArray> parts = line.split(' ');
        // "RESULT open_ms 12.500000" gives open_ms as 12.5. A name containing a space would make
        // four parts and be dropped; a repeated name keeps its last value.
        if (parts.size() == 3)
            results[QString::fromUtf8(parts[1])] = parts[2].toDouble();
    }
    return results;
}

} // namespace bench
