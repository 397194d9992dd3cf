#pragma once
// What the JPEG writer and the overlapped transcode share: libjpeg's error
// handling and the encoder loop. Internal to the form kit.
#include <QString>
#include <QtGlobal>

#include <csetjmp>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

namespace fk::jpeg {

struct ErrorMgr
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // Warnings seen: the file ended (no end-of-image marker followed), and
    // the entropy-coded data of a scan ended before all of it was there.
    bool endedEarly = false;
    bool dataCut = false;
    // Whether a scan whose data was cut ends the decoding at once (as an
    // error with the library's message).
    bool stopWhenCut = false;
};

// Sets err up for a codec: an error jumps to err.jump with the library's
// message in err.message; warnings are noted in endedEarly and dataCut and
// otherwise dropped, as Qt's reader drops them. Returns what goes into the
// codec's `err`.
jpeg_error_mgr *installErrorMgr(ErrorMgr &err);

// Whether a decoder that has read its header and started (progressive and
// multi-scan files are read whole by then) had all of the file's image
// data: no scan cut short, every coefficient of every component brought to
// full precision by the progressive scans, and a file of several sequential
// scans or arithmetic coding ending in its end-of-image marker (for those
// the library cannot tell a complete last scan from a cut one). Only
// before jpeg_finish_decompress, which frees the coefficient precisions.
bool hadAllImageData(const jpeg_decompress_struct &cinfo, const ErrorMgr &err);
// Its two halves: every coefficient at full precision (progressive files;
// before jpeg_finish_decompress), and no scan cut short (also after it:
// call it again after the last row for the sequential cases).
bool coefficientsComplete(const jpeg_decompress_struct &cinfo);
bool scansEndedWhole(const jpeg_decompress_struct &cinfo, const ErrorMgr &err);

// How a JPEG file is decoded here: the settings of Qt's reader (accurate
// DCT, fancy upsampling, which are the library's defaults).
void useReaderSettings(jpeg_decompress_struct &cinfo);

// How many rows from `next` on the encoder may take, waiting until there is
// at least one; 0 stops the encoding (the rows will never come). The rows
// before `next` have been taken and may be reused.
using RowsReady = int (*)(void *context, int next);
// Where row r lies (null: at pixels + r * stride).
using RowAt = const unsigned char *(*)(void *context, int r);

// Encodes height rows of pixels (row r at pixels + r * stride, or where
// rowAt says; `components` bytes a pixel in `space`) as a baseline JPEG at
// quality 1..100 with the smoothing factor 0..100, taking rows as `ready`
// allows (null: all are there). Returns true with malloc'ed bytes in *out
// that the caller frees; false with the library's message in `message`
// (empty when `ready` stopped it) and *out null.
bool compress(const unsigned char *pixels, int width, int height, qsizetype stride, int components,
              J_COLOR_SPACE space, int quality, int smoothing, RowsReady ready, void *context,
              unsigned char **out, unsigned long *outSize, char *message, RowAt rowAt = nullptr);

// Whether a JPEG file holds all of its image data (hadAllImageData after a
// decode at an eighth of the size); false when it does not decode.
bool fileDecodesWhole(const QString &file);

} // namespace fk::jpeg
