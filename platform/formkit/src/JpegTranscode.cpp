// Decoding a JPEG file and encoding it again with the decoder and the
// encoder running at once, in rows: the decoder fills a ring of rows on a
// worker thread and the encoder, on the caller's thread, takes each row as
// soon as it is there and frees its place. Memory holds the ring (a band of
// rows) and the encoded bytes, never the whole picture, so a photograph of
// 100 megapixels converts in a few megabytes. Both halves are libjpeg-turbo
// with the settings Qt's reader and encodeJpeg use, so the bytes are the
// same as from reading the file with Qt and then calling encodeJpeg.
#include "formkit/JpegWriter.h"

#include "JpegSupport.h"

#include <libexif/exif-data.h>

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace fk {

namespace {

// Rows the ring holds: a few of the decoder's batches (at most 16 rows
// each) and of the encoder's (16 rows for 4:2:0).
constexpr int kRingRows = 64;

// What the decoder itself may allocate. A progressive file needs all of its
// coefficients at once (3 bytes a pixel for 4:2:0, 6 for 4:4:4): this lets a
// photograph of 100 megapixels through in any sampling, and stops a file
// that claims far more with the library's "insufficient memory" error
// before the memory is touched.
constexpr long kDecoderMemory = 700L * 1024 * 1024;

// The ring of rows, shared by the two threads.
struct Ring
{
    std::mutex mutex;
    std::condition_variable changed;
    unsigned char *rows = nullptr;
    qsizetype stride = 0;
    int decoded = 0;  // rows the decoder has put in the ring
    int taken = 0;    // rows the encoder has taken out of it
    bool failed = false;    // the decoder gave up, or the file is not whole
    bool cancelled = false; // the encoder gave up
    bool grey = false;      // one byte a pixel (luminance) instead of four
};

unsigned char *slot(Ring &ring, int r)
{
    return ring.rows + qsizetype(r % kRingRows) * ring.stride;
}

// The encoder's RowsReady: notes that the rows before `next` are taken and
// waits until row `next` is there; 0 when the decoder failed.
int waitForRows(void *context, int next)
{
    Ring &ring = *static_cast<Ring *>(context);
    std::unique_lock<std::mutex> lock(ring.mutex);
    if (next > ring.taken) {
        ring.taken = next;
        ring.changed.notify_all();
    }
    ring.changed.wait(lock, [&] { return ring.decoded > next || ring.failed; });
    if (ring.failed)
        return 0;
    // Rows up to the end of the ring's storage, so that each lies whole.
    return std::min(ring.decoded - next, kRingRows - next % kRingRows);
}

const unsigned char *rowOf(void *context, int r)
{
    return slot(*static_cast<Ring *>(context), r);
}

void fail(Ring &ring)
{
    {
        std::lock_guard<std::mutex> lock(ring.mutex);
        ring.failed = true;
    }
    ring.changed.notify_all();
}

struct Header
{
    int width = 0;
    int height = 0;
    bool colour = false;
    int orientation = 1; // EXIF orientation: 1 upright, 2 to 8 turned or mirrored
};

// The EXIF orientation in the APP1 markers the decoder kept, 1 when none
// is given or the value is not one of the eight.
int exifOrientation(const jpeg_decompress_struct &cinfo)
{
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 || std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        ExifData *data = exif_data_new_from_data(m->data, m->data_length);
        if (!data)
            continue;
        int orientation = 1;
        if (ExifEntry *e = exif_data_get_entry(data, EXIF_TAG_ORIENTATION);
            e && e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->data)
            orientation = exif_get_short(e->data, exif_data_get_byte_order(data));
        exif_data_unref(data);
        return orientation >= 1 && orientation <= 8 ? orientation : 1;
    }
    return 1;
}

// C-style: no object with a destructor lives in these frames across setjmp.
bool readHeader(std::FILE *in, Header *h)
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
    jpeg_stdio_src(&cinfo, in);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    h->orientation = exifOrientation(cinfo);
    jpeg_calc_output_dimensions(&cinfo);
    h->width = int(cinfo.output_width);
    h->height = int(cinfo.output_height);
    h->colour = (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB) &&
                cinfo.num_components == 3;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Decodes into the ring (0xffRRGGBB words), waiting for room. A scan cut
// short stops it at once; a file that lacks image data fails at the end.
void decodeRows(std::FILE *in, Ring *ring)
{
    jpeg_decompress_struct cinfo;
    jpeg::ErrorMgr err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg::installErrorMgr(err);
    err.stopWhenCut = true;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        fail(*ring);
        return;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kDecoderMemory;
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    jpeg::useReaderSettings(cinfo);
    // The fourth byte comes out as 0xff. A grey picture gives its
    // luminance, which is what its red, green and blue all are.
    if (ring->grey)
        cinfo.out_color_space = JCS_GRAYSCALE;
    else
        cinfo.out_color_space = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    jpeg_start_decompress(&cinfo);
    if (!jpeg::hadAllImageData(cinfo, err)) {
        jpeg_destroy_decompress(&cinfo);
        fail(*ring);
        return;
    }
    const int height = int(cinfo.output_height);
    for (;;) {
        const int next = int(cinfo.output_scanline);
        if (next >= height)
            break;
        const int batch = std::min({16, height - next, kRingRows - next % kRingRows});
        {
            std::unique_lock<std::mutex> lock(ring->mutex);
            ring->changed.wait(lock, [&] { return next + batch - ring->taken <= kRingRows || ring->cancelled; });
            if (ring->cancelled)
                break;
        }
        JSAMPROW rows[16];
        for (int i = 0; i < batch; ++i)
            rows[i] = slot(*ring, next + i);
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, JDIMENSION(batch));
        {
            std::lock_guard<std::mutex> lock(ring->mutex);
            ring->decoded = next + int(got);
        }
        ring->changed.notify_all();
    }
    const bool whole = cinfo.output_scanline == cinfo.output_height;
    if (whole)
        jpeg_finish_decompress(&cinfo);
    // The coefficients were looked at after the start.
    const bool complete = whole && jpeg::scansEndedWhole(cinfo, err);
    jpeg_destroy_decompress(&cinfo);
    if (!complete)
        fail(*ring);
}

// Whether every pixel of a colour file decodes grey (red, green and blue
// equal, as a grey page saved in colour does: its colour channels are flat
// and decode exactly neutral). Stops at the first pixel that is not; a
// photograph is told after its first rows. Any fault of the file says no:
// the transcoding after it reports that. Baseline files only.
bool decodesGrey(std::FILE *in)
{
    jpeg_decompress_struct cinfo;
    jpeg::ErrorMgr err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg::installErrorMgr(err);
    err.stopWhenCut = true;
    unsigned char *volatile row = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(row);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kDecoderMemory;
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.progressive_mode) {
        // Its first row comes only after all of its scans: looking would
        // cost a whole second decoding. It stays a colour picture.
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg::useReaderSettings(cinfo);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t width = size_t(cinfo.output_width);
    row = static_cast<unsigned char *>(std::malloc(width * 3));
    bool grey = row != nullptr;
    while (grey && cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
            grey = false;
            break;
        }
        for (size_t x = 0; x < width; ++x) {
            const unsigned char *p = row + 3 * x;
            if (p[0] != p[1] || p[1] != p[2]) {
                grey = false;
                break;
            }
        }
    }
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    return grey;
}

// Decodes a whole file at an eighth of its size (the entropy-coded data is
// all read, the pictures' pixels hardly computed) and says whether all of
// its image data was there.
bool decodesWhole(std::FILE *in)
{
    jpeg_decompress_struct cinfo;
    jpeg::ErrorMgr err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg::installErrorMgr(err);
    err.stopWhenCut = true;
    unsigned char *volatile row = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(row);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kDecoderMemory;
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = size_t(cinfo.output_width) * size_t(cinfo.output_components);
    row = static_cast<unsigned char *>(std::malloc(rowBytes * 16));
    if (!row) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    JSAMPROW rows[16];
    for (int i = 0; i < 16; ++i)
        rows[i] = row + size_t(i) * rowBytes;
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, rows, 16);
    const bool coefficients = jpeg::coefficientsComplete(cinfo);
    jpeg_finish_decompress(&cinfo);
    const bool complete = coefficients && jpeg::scansEndedWhole(cinfo, err);
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    return complete;
}

std::FILE *openFile(const QString &file)
{
    if (!QFileInfo(file).isFile())
        return nullptr; // a folder, a pipe or a device: the ordinary way decides
    return std::fopen(QFile::encodeName(file).constData(), "rb");
}

bool startsAsJpeg(std::FILE *in)
{
    unsigned char magic[3] = {0, 0, 0};
    const bool jpeg = std::fread(magic, 1, 3, in) == 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
    std::rewind(in);
    return jpeg;
}

} // namespace

namespace jpeg {

bool fileDecodesWhole(const QString &file)
{
    std::FILE *in = openFile(file);
    if (!in)
        return false;
    const bool whole = decodesWhole(in);
    std::fclose(in);
    return whole;
}

} // namespace jpeg

bool transcodeJpegFile(const QString &file, int quality, int smoothing, QByteArray *jpeg)
{
    if (quality < 1 || quality > 100 || smoothing < 0 || smoothing > 100)
        return false;
    std::FILE *header = openFile(file);
    if (!header)
        return false;
    Header h;
    // A photograph to be turned upright takes the ordinary way, which
    // reads it whole and applies its orientation: rows cannot be turned
    // one at a time.
    const bool taken = startsAsJpeg(header) && readHeader(header, &h) && h.colour && h.orientation == 1 &&
                       h.width > 0 && h.height > 0;
    std::fclose(header);
    if (!taken)
        return false;

    // A grey page saved as a colour file is encoded as one grey channel,
    // as the whole-picture way encodes a grey picture.
    Ring ring;
    if (std::FILE *look = openFile(file)) {
        ring.grey = decodesGrey(look);
        std::fclose(look);
    }
    ring.stride = qsizetype(h.width) * (ring.grey ? 1 : 4);
    std::vector<unsigned char> storage;
    try {
        storage.resize(size_t(ring.stride) * kRingRows);
    } catch (const std::bad_alloc &) {
        return false;
    }
    ring.rows = storage.data();
    std::FILE *in = openFile(file);
    if (!in)
        return false;
    std::thread decoder;
    try {
        decoder = std::thread(decodeRows, in, &ring);
    } catch (const std::system_error &) {
        std::fclose(in);
        return false; // no thread to be had: the ordinary way
    }
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    char message[JMSG_LENGTH_MAX];
    const J_COLOR_SPACE space = ring.grey ? JCS_GRAYSCALE
                                : QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    bool encoded = false;
    try {
        encoded = jpeg::compress(nullptr, h.width, h.height, ring.stride, ring.grey ? 1 : 4, space, quality,
                                 smoothing, waitForRows,
                                 &ring, &out, &outSize, message, rowOf);
    } catch (...) {
        // Only the waiting can throw (a failing mutex); the decoder must
        // still be stopped and joined before anything leaves this frame.
    }
    {
        std::lock_guard<std::mutex> lock(ring.mutex);
        if (!encoded)
            ring.cancelled = true;
    }
    ring.changed.notify_all();
    decoder.join();
    std::fclose(in);
    if (!encoded || ring.failed) {
        std::free(out);
        return false;
    }
    *jpeg = QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize));
    std::free(out);
    return true;
}

} // namespace fk
