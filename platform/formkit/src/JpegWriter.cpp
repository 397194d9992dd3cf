/*
 * Turns pixels into JPEG bytes in memory and writes such bytes to disk, on top of libjpeg. The
 * QImage path checks its arguments, brings the picture into one of three pixel layouts and hands
 * the rows to the encoder loop, which the overlapped transcode also drives through its row
 * callbacks. Errors inside libjpeg leave by longjmp and come back as false with a message; the
 * Qt-facing functions turn that into an ImageError. The decoder checks here read what the message
 * hook noted in ErrorMgr, so that hook must be installed before a codec is created.
 */
#include "formkit/JpegWriter.h"

#include "JpegSupport.h"

extern "C" {
#include <jerror.h>
}

#include <QImage>
#include <QFile>
#include <QPainter>
#include <QSysInfo>

#include <cstdlib>
#include <cstring>

namespace fk {

// The runtime_error base gets the text as UTF-8 for what(); m_message keeps the QString unchanged.
ImageError::ImageError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

namespace jpeg {

extern "C" {

// libjpeg requires that error_exit never returns; the jump lands in the setjmp of whichever
// function set err.jump, so that frame must still be active.
static void onError(j_common_ptr cinfo)
{
    // The cast holds because pub is the first member of ErrorMgr.
    auto *err = reinterpret_cast<ErrorMgr *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

static void onMessage(j_common_ptr cinfo, int level)
{
    // Warnings come with level -1.
    if (level >= 0)
        return; // trace messages
    auto *err = reinterpret_cast<ErrorMgr *>(cinfo->err);
    // The data source ran dry. This alone does not condemn a file: scansEndedWhole decides when it
    // matters.
    if (cinfo->err->msg_code == JWRN_JPEG_EOF)
        err->endedEarly = true;
    if (cinfo->err->msg_code == JWRN_HIT_MARKER) {
        // The flag is set before the jump, so it is there whether or not decoding goes on.
        err->dataCut = true;
        if (err->stopWhenCut) {
            (*cinfo->err->format_message)(cinfo, err->message);
            std::longjmp(err->jump, 1);
        }
    }
}

} // extern "C"

jpeg_error_mgr *installErrorMgr(ErrorMgr &err)
{
    // jpeg_std_error fills in every handler, so the two replacements must come after it.
    jpeg_error_mgr *pub = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    err.message[0] = '\0';
    // stopWhenCut is not touched here.
    err.endedEarly = false;
    err.dataCut = false;
    return pub;
}

// coef_bits holds, for each coefficient, -1 while no scan has brought it, otherwise the number of
// low bits still missing. A first scan that leaves out one bit gives 1, and its refinement brings
// that to 0; both -1 and 1 count as incomplete.
bool coefficientsComplete(const jpeg_decompress_struct &cinfo)
{
    if (!cinfo.progressive_mode)
        return true;
    if (!cinfo.coef_bits)
        return false;
    for (int c = 0; c < cinfo.num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (cinfo.coef_bits[c][k] != 0)
                return false; // a scan that refines it never came
    return true;
}

bool scansEndedWhole(const jpeg_decompress_struct &cinfo, const ErrorMgr &err)
{
    if (err.dataCut)
        return false;
    if (cinfo.progressive_mode)
        return true;
    // Here a missing end marker counts as a loss. A file of three components whose scan carries
    // one, for instance, needs further scans, and without the marker nothing shows that they all
    // came.
    if (cinfo.arith_code || cinfo.input_scan_number > 1 || cinfo.comps_in_scan < cinfo.num_components)
        return !err.endedEarly;
    // A single Huffman scan with all components would have set dataCut if its data had run short,
    // so a missing end marker alone is tolerated.
    return true;
}

bool hadAllImageData(const jpeg_decompress_struct &cinfo, const ErrorMgr &err)
{
    return coefficientsComplete(cinfo) && scansEndedWhole(cinfo, err);
}

void useReaderSettings(jpeg_decompress_struct &cinfo)
{
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
}

// A destination that grows one malloc'ed buffer and, unlike the library's
// memory destination, always knows where it is, also when the encoding
// stops half way.
struct GrowingDest
{
    // Must stay first: the callbacks cast cinfo->dest back to GrowingDest.
    jpeg_destination_mgr pub;
    unsigned char *data;
    size_t capacity;
};

extern "C" {

static void growingInit(j_compress_ptr cinfo)
{
    auto *d = reinterpret_cast<GrowingDest *>(cinfo->dest);
    d->pub.next_output_byte = d->data;
    d->pub.free_in_buffer = d->capacity;
}

// Called when the buffer is full. libjpeg's contract is that the whole buffer counts as used,
// whatever free_in_buffer says. From 65536 bytes it grows to 131072, and writing goes on at offset
// 65536 with 65536 free.
static boolean growingEmpty(j_compress_ptr cinfo)
{
    auto *d = reinterpret_cast<GrowingDest *>(cinfo->dest);
    const size_t used = d->capacity;
    auto *bigger = static_cast<unsigned char *>(std::realloc(d->data, used * 2));
    // A failed realloc leaves the old block in d->data, and ERREXIT1 does not return, so the
    // setjmp branch in compress frees that block.
    if (!bigger)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    d->data = bigger;
    d->capacity = used * 2;
    d->pub.next_output_byte = d->data + used;
    d->pub.free_in_buffer = d->capacity - used;
    return TRUE;
}

// Nothing to flush: compress works out the size from free_in_buffer.
static void growingTerm(j_compress_ptr) {}

} // extern "C"

// C-style: no object with a destructor lives in this frame across setjmp.
bool compress(const unsigned char *pixels, int width, int height, qsizetype stride, int components,
              J_COLOR_SPACE space, int quality, int smoothing, RowsReady ready, void *context,
              unsigned char **out, unsigned long *outSize, char *message, RowAt rowAt)
{
    jpeg_compress_struct cinfo;
    ErrorMgr err;
    GrowingDest dest;
    std::memset(&cinfo, 0, sizeof cinfo);
    // With both structs zeroed, the error branch may run at any point: destroying a codec without
    // a memory manager and freeing a null pointer do nothing.
    std::memset(&dest, 0, sizeof dest);
    cinfo.err = installErrorMgr(err);
    *out = nullptr;
    *outSize = 0;
    message[0] = '\0';
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(dest.data);
        std::strncpy(message, err.message, JMSG_LENGTH_MAX);
        return false;
    }
    dest.capacity = 65536;
    dest.data = static_cast<unsigned char *>(std::malloc(dest.capacity));
    if (!dest.data) {
        std::strncpy(message, "out of memory", JMSG_LENGTH_MAX);
        return false;
    }
    dest.pub.init_destination = growingInit;
    dest.pub.empty_output_buffer = growingEmpty;
    dest.pub.term_destination = growingTerm;
    jpeg_create_compress(&cinfo);
    cinfo.dest = &dest.pub;
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    // TRUE keeps the quantization values within 255, as baseline JPEG needs.
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.smoothing_factor = smoothing;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int next = int(cinfo.next_scanline);
        const int available = ready ? ready(context, next) : height - next;
        // The message stays empty here, which tells a stop by `ready` from an encoder error.
        if (available <= 0) {
            jpeg_destroy_compress(&cinfo);
            std::free(dest.data);
            return false;
        }
        // All rows granted are written before `ready` is asked again, since that next call
        // declares them reusable.
        for (int r = next; r < next + available; ++r) {
            JSAMPROW row = const_cast<JSAMPROW>(rowAt ? rowAt(context, r) : pixels + qsizetype(r) * stride);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
    }
    // Finishing still writes bytes and may move the buffer, so the pointer and size are read only
    // afterwards.
    jpeg_finish_compress(&cinfo);
    *out = dest.data;
    *outSize = static_cast<unsigned long>(dest.capacity - dest.pub.free_in_buffer);
    // The buffer came from malloc, not from the library's pools, so it outlives the codec and now
    // belongs to the caller.
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace jpeg

QByteArray encodeJpeg(const QImage &img, int quality, int smoothing)
{
    if (img.isNull())
        throw ImageError(QStringLiteral("没有可保存的图片"));
    if (quality < 1 || quality > 100)
        throw ImageError(QStringLiteral("JPEG quality %1 is outside 1..100").arg(quality));
    if (smoothing < 0 || smoothing > 100)
        throw ImageError(QStringLiteral("JPEG smoothing %1 is outside 0..100").arg(smoothing));
    // JPEG has no alpha: transparent parts go onto white, as on screen.
    // 32-bit opaque pixels (what decoded photographs are) go to the encoder
    // as they are; libjpeg-turbo reads their byte order itself, which spares
    // a converted copy of the whole picture. The result is the same as from
    // 24-bit RGB rows.
    QImage pixels;
    if (img.hasAlphaChannel()) {
        pixels = QImage(img.size(), QImage::Format_RGB32);
        // The fill must precede the drawing, which blends img over it. The painter ends with this
        // block, before the pixels are read.
        pixels.fill(Qt::white);
        QPainter p(&pixels);
        p.drawImage(0, 0, img);
    } else if (img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_RGB888 ||
               img.format() == QImage::Format_Grayscale8) {
        pixels = img;
    } else {
        pixels = img.convertToFormat(QImage::Format_RGB888);
    }
    // A grey picture (a scan of a licence, mostly) is one channel: the same
    // luminance at the same quality and smoothing, without two colour
    // channels that carry nothing.
    if (pixels.format() != QImage::Format_Grayscale8 && pixels.isGrayscale())
        pixels = pixels.convertToFormat(QImage::Format_Grayscale8);
    // QImage conversions give a null image when they cannot allocate.
    if (pixels.isNull())
        throw ImageError(QStringLiteral("图片无法转换为 JPEG"));
    int components = 3;
    J_COLOR_SPACE space = JCS_RGB;
    if (pixels.format() == QImage::Format_Grayscale8) {
        components = 1;
        space = JCS_GRAYSCALE;
    } else if (pixels.format() == QImage::Format_RGB32) {
        // 0xffRRGGBB words: B, G, R, X in memory on little-endian machines.
        components = 4;
        space = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    }
    unsigned char *out = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {0};
    // The stride is bytesPerLine because QImage pads rows to four bytes: five RGB888 pixels take
    // 15 bytes but lie 16 apart.
    if (!jpeg::compress(pixels.constBits(), pixels.width(), pixels.height(), pixels.bytesPerLine(),
                        components, space, quality, smoothing, nullptr, nullptr, &out, &size, message))
        throw ImageError(QStringLiteral("JPEG 编码失败: %1").arg(QString::fromLocal8Bit(message)));
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

qint64 leastJpegBytes(int width, int height)
{
    // Counts 8x8 blocks, partial ones as whole, at six bits each: 100 x 50 gives 13 * 7 = 91
    // blocks, 546 bits, 68 bytes. Widening to qint64 before the addition keeps large sizes from
    // overflowing.
    if (width <= 0 || height <= 0)
        return 0;
    return ((qint64(width) + 7) / 8) * ((qint64(height) + 7) / 8) * 6 / 8;
}

void writeJpeg(const QImage &img, const QString &file, int quality, int smoothing)
{
    // Encoding comes first, so a picture that cannot be encoded throws before the file is opened
    // and truncated.
    writeJpegBytes(encodeJpeg(img, quality, smoothing), file);
}

void writeJpegBytes(const QByteArray &bytes, const QString &file)
{
    // A plain file: one reserved beforehand (owner-only) keeps its mode.
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ImageError(QStringLiteral("无法写入文件 %1: %2").arg(file, f.errorString()));
    // QFile buffers writes; the flush brings out errors such as a full disk while they can still
    // be reported.
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        // Taken before close and remove, which can reset the error text.
        const QString why = f.errorString();
        f.close();
        f.remove();
        throw ImageError(QStringLiteral("无法写入文件 %1: %2").arg(file, why));
    }
    f.close();
}

} // namespace fk
