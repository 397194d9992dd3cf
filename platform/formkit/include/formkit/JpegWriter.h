#pragma once
// JPEG encoding through libjpeg, which (unlike Qt's writer) has a smoothing
// setting.
#include "formkit/Export.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

class QImage;

namespace fk {

// Failure to decode or encode a picture.
class FORMKIT_EXPORT ImageError : public std::runtime_error
{
public:
    explicit ImageError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Encodes img as a baseline JPEG (YCbCr 4:2:0, the encoder's standard
// tables scaled to quality 1..100, smoothing factor 0..100); a grey picture
// as one grey channel with the same luminance table and smoothing. Throws
// ImageError when the image is null or encoding fails.
FORMKIT_EXPORT QByteArray encodeJpeg(const QImage &img, int quality, int smoothing);

// The fewest bytes encodeJpeg can make of any picture of that size: every
// 8 x 8 luminance block takes at least 6 bits with the standard tables (a
// grey picture has nothing else; a colour one adds its colour blocks).
FORMKIT_EXPORT qint64 leastJpegBytes(int width, int height);

// Writes encodeJpeg's bytes to file (created or replaced). Throws
// ImageError; a failed write removes the partial file. An existing file keeps its
// permissions.
FORMKIT_EXPORT void writeJpeg(const QImage &img, const QString &file, int quality, int smoothing);
// Writes bytes already encoded, as writeJpeg does.
FORMKIT_EXPORT void writeJpegBytes(const QByteArray &bytes, const QString &file);

// Reads a JPEG file and encodes its picture again at the given quality and
// smoothing, decoding and encoding at the same time on two threads, in rows:
// memory holds a band of rows and the encoded bytes, never the whole picture,
// whatever its size. The bytes are what encodeJpeg makes of the picture
// QImageReader reads from the file. Returns false, leaving `jpeg` alone, when
// the file is no three-component JPEG, lacks image data (see
// pictureFileIsWhole), or cannot be decoded or encoded: the caller then
// takes the ordinary way (read, then encode), which reports what is wrong.
FORMKIT_EXPORT bool transcodeJpegFile(const QString &file, int quality, int smoothing, QByteArray *jpeg);

} // namespace fk
