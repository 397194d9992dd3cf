#pragma once
// What the JPEG writer and the overlapped transcode share: libjpeg's error
// handling and the encoder loop. Internal to the form kit.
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
};

// Sets err up for a codec: an error jumps to err.jump with the library's
// message in err.message; warnings (data that ends early, say) are dropped,
// as Qt's reader drops them. Returns what goes into the codec's `err`.
jpeg_error_mgr *installErrorMgr(ErrorMgr &err);

// How many rows from `next` on the encoder may take, waiting until there is
// at least one; 0 stops the encoding (the rows will never come).
using RowsReady = int (*)(void *context, int next);

// Encodes height rows of pixels (row r at pixels + r * stride, `components`
// bytes a pixel in `space`) as a baseline JPEG at quality 1..100 with the
// smoothing factor 0..100, taking rows as `ready` allows (null: all are
// there). Returns true with malloc'ed bytes in *out that the caller frees;
// false with the library's message in `message` (empty when `ready`
// stopped it) and *out null.
bool compress(const unsigned char *pixels, int width, int height, qsizetype stride, int components,
              J_COLOR_SPACE space, int quality, int smoothing, RowsReady ready, void *context,
              unsigned char **out, unsigned long *outSize, char *message);

} // namespace fk::jpeg
