/*
 * Checks whether a BMP, GIF, PNG or JPEG file holds all the image data it promises, as a cut-off
 * copy does not. pictureFileIsWhole recognises the format by its first bytes and hands the mapped
 * file to the matching check, or the file name to the JPEG helper. True means only that no
 * shortage was found: files that cannot be opened or mapped, and other formats, also give true.
 * The checks keep no pixels; they compute, count or discard them.
 */
#include "formkit/PictureFile.h"

#include "JpegSupport.h"

#include <QFile>
#include <QtEndian>

#include <zlib.h>

#include <cstring>
#include <vector>

namespace fk {

namespace {

// An uncompressed bitmap must hold all the rows its header declares.
bool bitmapHoldsItsRows(const uchar *d, qint64 n)
{
    // The 14-byte file header and the smallest, 12-byte info header end at 26, so the reads of
    // that form stay inside the data.
    if (n < 26)
        return false;
    const quint32 offBits = qFromLittleEndian<quint32>(d + 10);
    const quint32 infoSize = qFromLittleEndian<quint32>(d + 14);
    qint64 width = 0, height = 0;
    quint32 bpp = 0, compression = 0;
    if (infoSize == 12) {
        width = qFromLittleEndian<quint16>(d + 18);
        height = qFromLittleEndian<quint16>(d + 20);
        bpp = qFromLittleEndian<quint16>(d + 24);
    } else if (infoSize >= 40 && n >= 34) {
        width = qFromLittleEndian<qint32>(d + 18);
        height = qFromLittleEndian<qint32>(d + 22);
        bpp = qFromLittleEndian<quint16>(d + 28);
        compression = qFromLittleEndian<quint32>(d + 30);
    } else {
        return true; // an unusual header: the reader decides
    }
    // Only plain pixel rows have a size known from the header.
    if (compression != 0 && compression != 3 && compression != 6)
        return true;
    if (width <= 0 || height == 0 || bpp == 0 || bpp > 64)
        return true; // malformed: the reader refuses it
    // A negative height marks rows stored top-down; the 64-bit type lets even the lowest 32-bit
    // value be negated.
    if (height < 0)
        height = -height;
    // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, rounded up to 3 words, so 12
    // bytes.
    const quint64 stride = ((quint64(width) * bpp + 31) / 32) * 4;
    if (quint64(offBits) > quint64(n))
        return false;
    const quint64 room = quint64(n) - offBits;
    // Dividing the room instead of multiplying the stride avoids overflow with huge declared
    // sizes.
    return stride <= room / quint64(height);
}

// The first picture of a GIF: its LZW data, followed through its
// sub-blocks, must give width x height pixels.
bool gifFirstPictureWhole(const uchar *d, qint64 n)
{
    qint64 p = 6; // "GIF87a" / "GIF89a"
    if (n < 13)
        return false;
    const uchar screenFlags = d[10];
    p = 13;
    // A colour table has 2^(n+1) entries of three bytes, n being the low three flag bits; n = 7
    // skips 768 bytes.
    if (screenFlags & 0x80)
        p += 3LL << ((screenFlags & 7) + 1);
    // Steps over length-prefixed blocks up to the zero-length one. A length may carry p past the
    // end; the loop condition then makes this fail.
    auto skipSubBlocks = [&]() {
        while (p < n) {
            const int len = d[p++];
            if (len == 0)
                return true;
            p += len;
        }
        return false;
    };
    while (p < n) {
        const uchar kind = d[p++];
        if (kind == 0x21) { // extension: label, sub-blocks
            if (p >= n)
                return false;
            ++p;
            if (!skipSubBlocks())
                return false;
            continue;
        }
        if (kind != 0x2C)
            return false; // the trailer, or garbage, before any picture
        if (p + 9 > n)
            return false;
        // The descriptor holds left, top, width and height, two bytes each, then the flags.
        const quint64 pixels = quint64(qFromLittleEndian<quint16>(d + p + 4)) * qFromLittleEndian<quint16>(d + p + 6);
        const uchar flags = d[p + 8];
        p += 9;
        if (flags & 0x80)
            p += 3LL << ((flags & 7) + 1);
        if (p >= n)
            return false;
        const int minSize = d[p++];
        if (minSize < 1 || minSize > 11)
            return false;
        // LZW: only the lengths of the table's strings are needed to count
        // the pixels.
        const int clear = 1 << minSize, end = clear + 1;
        std::vector<quint32> length(4096, 0);
        for (int i = 0; i < clear; ++i)
            length[size_t(i)] = 1;
        int size = minSize + 1, next = end + 1, prev = -1;
        // These live outside the sub-block loop because a code may straddle two sub-blocks.
        quint64 got = 0;
        quint32 bits = 0;
        int held = 0;
        while (p < n) {
            const int len = d[p++];
            if (len == 0)
                break; // the data ends before the pixels do
            for (int i = 0; i < len; ++i) {
                if (p >= n)
                    return false;
                bits |= quint32(d[p++]) << held;
                held += 8;
                // Codes are packed from the lowest bit up. Fewer than 12 bits remain before each
                // new byte, so 32 bits are ample.
                while (held >= size) {
                    const int code = int(bits & ((1u << size) - 1));
                    bits >>= size;
                    held -= size;
                    if (code == clear) {
                        size = minSize + 1;
                        next = end + 1;
                        prev = -1;
                        continue;
                    }
                    // Reaching the pixel count returns true further down, so this comparison holds
                    // only for a picture declared with no pixels.
                    if (code == end)
                        return got >= pixels;
                    quint32 out;
                    // The first code after a clear must be a single pixel; there is no previous
                    // string to extend, so no entry is added.
                    if (prev < 0) {
                        if (code >= clear)
                            return false;
                        out = 1;
                    } else if (code < next) {
                        // A known code also defines a new string: the previous one plus one pixel.
                        // A full table of 4096 takes no more.
                        out = length[size_t(code)];
                        if (next < 4096)
                            length[size_t(next++)] = length[size_t(prev)] + 1;
                    } else if (code == next && next < 4096) {
                        // The code names the string just being defined, which is the previous
                        // string plus its own first pixel.
                        out = length[size_t(prev)] + 1;
                        length[size_t(next++)] = out;
                    } else {
                        return got >= pixels; // broken data: what came so far
                    }
                    got += out;
                    if (got >= pixels)
                        return true;
                    prev = code;
                    // Codes widen once the next entry no longer fits: at 512 they go from 9 to 10
                    // bits, and they stop at 12.
                    if (next == (1 << size) && size < 12)
                        ++size;
                }
            }
        }
        return got >= pixels;
    }
    return false;
}

// PNG: the IDAT chunks, inflated, must reach the end of their stream.
bool pngImageDataWhole(const uchar *d, qint64 n)
{
    qint64 p = 8;
    z_stream z;
    // Zeroed allocator fields make zlib use its default memory functions.
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return true; // cannot look: the reader decides
    unsigned char sink[16384];
    bool ended = false, seenData = false;
    while (!ended && p + 8 <= n) {
        const quint32 len = qFromBigEndian<quint32>(d + p);
        const uchar *type = d + p + 4;
        p += 8;
        const bool data = std::memcmp(type, "IDAT", 4) == 0;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        // IDAT chunks follow one another, so the first different chunk after them closes the image
        // data.
        if (!data && seenData)
            break; // the image data is over
        if (data) {
            seenData = true;
            // The declared length may exceed what is left of the file; only bytes present are
            // given to zlib.
            const qint64 have = std::min<qint64>(len, n - p);
            z.next_in = const_cast<Bytef *>(d + p);
            z.avail_in = uInt(have);
            while (z.avail_in > 0) {
                // The output buffer is reused each round, since only reaching the end of the
                // stream matters. One z_stream spans all the chunks.
                z.next_out = sink;
                z.avail_out = sizeof sink;
                const int r = inflate(&z, Z_NO_FLUSH);
                if (r == Z_STREAM_END) {
                    ended = true;
                    break;
                }
                if (r != Z_OK && r != Z_BUF_ERROR) {
                    inflateEnd(&z);
                    return false;
                }
                // No output and no progress: more input is needed, so the next chunk continues the
                // stream.
                if (r == Z_BUF_ERROR && z.avail_out == sizeof sink)
                    break;
            }
            if (have < qint64(len))
                break; // the file ends inside the chunk
        }
        // Skips the data and the four-byte checksum, which is not checked here.
        p += qint64(len) + 4;
    }
    inflateEnd(&z);
    return ended;
}

} // namespace

bool pictureFileIsWhole(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return true; // the reader reports why it cannot read it
    const qint64 size = f.size();
    if (size < 4)
        return true;
    // Zero-filled because peek may deliver as few as four bytes, while the PNG comparison looks at
    // eight.
    uchar head[8] = {0};
    if (f.peek(reinterpret_cast<char *>(head), 8) < 4)
        return true;
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        f.close();
        return jpeg::fileDecodesWhole(fileName);
    }
    const bool bmp = head[0] == 'B' && head[1] == 'M';
    const bool gif = std::memcmp(head, "GIF8", 4) == 0;
    const bool png = size >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
    if (!bmp && !gif && !png)
        return true;
    const uchar *d = f.map(0, size);
    if (!d)
        return true;
    // The result is taken before unmap, after which the bytes may not be touched.
    const bool whole = bmp ? bitmapHoldsItsRows(d, size) : gif ? gifFirstPictureWhole(d, size) : pngImageDataWhole(d, size);
    f.unmap(const_cast<uchar *>(d));
    return whole;
}

} // namespace fk
