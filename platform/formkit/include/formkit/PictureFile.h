#pragma once
// One rule for picture files: a file is taken when all of its image data
// decodes. A file cut inside its image data is refused, whatever the
// format: Qt's readers would show the missing part grey or black. What
// follows the image data (a JPEG's end-of-image marker, a PNG's last chunks,
// a GIF's trailer) may be missing.
#include "formkit/Export.h"

#include <QString>

namespace fk {

// Whether the picture file holds all of its image data:
// - JPEG: every scan decodes to its end, and a progressive file brings every
//   coefficient to full precision;
// - BMP (uncompressed): every row the header declares is in the file;
// - GIF: the first picture's compressed data gives all of its pixels;
// - PNG: the compressed image data runs to the end of its stream.
// Other formats are left to their readers (true).
FORMKIT_EXPORT bool pictureFileIsWhole(const QString &fileName);

} // namespace fk
