// Decoding a JPEG file and encoding it again with the decoder and the
// encoder running at once: the decoder fills the rows of the picture on a
// worker thread and the encoder, on the caller's thread, takes each row as
// soon as it is there. Both halves are libjpeg-turbo with the settings Qt's
// reader and encodeJpeg use, so the picture and the bytes are the same as
// from reading the file with Qt and then calling encodeJpeg.
#include "formkit/JpegWriter.h"

#include "JpegSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSysInfo>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace fk {

namespace {

// Rows decoded so far, shared by the two threads.
struct Progress
{
    std::mutex mutex;
    std::condition_variable changed;
    int rows = 0;
    bool failed = false; // the decoder gave up
    bool cancelled = false; // the encoder gave up
};

void publishRows(Progress &p, int rows)
{
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.rows = rows;
    }
    p.changed.notify_one();
}

void publishFailure(Progress &p)
{
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.failed = true;
    }
    p.changed.notify_one();
}

bool cancelled(Progress &p)
{
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.cancelled;
}

// Rows available from `next` on, waiting until there is at least one; 0
// when the decoder failed. The encoder's RowsReady.
int waitForRows(void *context, int next)
{
    Progress &p = *static_cast<Progress *>(context);
    std::unique_lock<std::mutex> lock(p.mutex);
    p.changed.wait(lock, [&] { return p.rows > next || p.failed; });
    return p.failed ? 0 : p.rows - next;
}

struct Header
{
    int width = 0;
    int height = 0;
    int components = 0;
};

// C-style: no object with a destructor lives in these frames across setjmp.
bool readHeader(const unsigned char *data, unsigned long size, Header *h)
{
    jpeg_decompress_struct cinfo;
    jpeg::ErrorMgr err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg::installErrorMgr(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_calc_output_dimensions(&cinfo);
    h->width = int(cinfo.output_width);
    h->height = int(cinfo.output_height);
    h->components = cinfo.num_components;
    const bool colour = cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB;
    jpeg_destroy_decompress(&cinfo);
    return colour && h->components == 3;
}

// Decodes into the rows of `out` (0xffRRGGBB words), publishing progress.
void decodeRows(const unsigned char *data, unsigned long size, unsigned char *out, qsizetype stride,
                Progress *progress)
{
    jpeg_decompress_struct cinfo;
    jpeg::ErrorMgr err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg::installErrorMgr(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        publishFailure(*progress);
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    // Qt's reader at its default quality: accurate DCT, fancy upsampling
    // (the library's defaults). The fourth byte comes out as 0xff.
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.out_color_space = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    jpeg_start_decompress(&cinfo);
    int published = 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[8];
        const int batch = int(std::min<JDIMENSION>(8, cinfo.output_height - cinfo.output_scanline));
        for (int i = 0; i < batch; ++i)
            rows[i] = out + qsizetype(cinfo.output_scanline + JDIMENSION(i)) * stride;
        jpeg_read_scanlines(&cinfo, rows, JDIMENSION(batch));
        const int done = int(cinfo.output_scanline);
        if (done - published >= 16 || done == int(cinfo.output_height)) {
            publishRows(*progress, done);
            published = done;
            if (cancelled(*progress))
                break;
        }
    }
    if (cinfo.output_scanline == cinfo.output_height)
        jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

} // namespace

bool transcodeJpegFile(const QString &file, int quality, int smoothing, QImage *decoded, QByteArray *jpeg)
{
    if (quality < 1 || quality > 100 || smoothing < 0 || smoothing > 100)
        return false;
    if (!QFileInfo(file).isFile())
        return false; // a folder, a pipe or a device: the ordinary way decides
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    if (size < 4)
        return false;
    const uchar *data = f.map(0, size);
    if (!data)
        return false;
    if (data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return false;
    Header h;
    if (!readHeader(data, static_cast<unsigned long>(size), &h) || h.width <= 0 || h.height <= 0)
        return false;
    // Beyond the reader's allocation limit the ordinary path refuses the
    // picture with the reader's own message.
    const int limitMb = QImageReader::allocationLimit();
    if (limitMb > 0 && double(h.width) * h.height * 4 > double(limitMb) * 1024 * 1024)
        return false;
    QImage image(h.width, h.height, QImage::Format_RGB32);
    if (image.isNull())
        return false;

    Progress progress;
    unsigned char *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    std::thread decoder;
    try {
        decoder = std::thread(decodeRows, data, static_cast<unsigned long>(size), bits, stride, &progress);
    } catch (const std::system_error &) {
        return false; // no thread to be had: the ordinary path
    }
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    char message[JMSG_LENGTH_MAX];
    const J_COLOR_SPACE space = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    bool encoded = false;
    try {
        encoded = jpeg::compress(bits, h.width, h.height, stride, 4, space, quality, smoothing, waitForRows,
                                 &progress, &out, &outSize, message);
    } catch (...) {
        // Only the waiting can throw (a failing mutex); the decoder must
        // still be stopped and joined before anything leaves this frame.
    }
    if (!encoded) {
        std::lock_guard<std::mutex> lock(progress.mutex);
        progress.cancelled = true;
    }
    decoder.join();
    if (!encoded || progress.failed) {
        std::free(out);
        return false;
    }
    *jpeg = QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize));
    std::free(out);
    *decoded = image;
    return true;
}

} // namespace fk
