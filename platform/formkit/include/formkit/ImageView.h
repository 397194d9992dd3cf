#pragma once
// One picture in a scroll area: zoom in steps, best fit, centre, reset;
// loading through Qt's image readers (their allocation limit stays on, so a
// picture that claims an enormous size is refused; a file that lacks part of
// its image data is refused too, see PictureFile.h), JPEG writing through
// libjpeg at the view's quality and smoothing.
#include "formkit/Export.h"
#include "formkit/JpegWriter.h"

#include <QImage>
#include <QScrollArea>

#include <functional>

namespace fk {

class ImageCanvas;

// A whole picture file that the reader will not hold because of its size
// (beyond the readers' allocation limit).
class FORMKIT_EXPORT PictureTooLargeError : public ImageError
{
public:
    PictureTooLargeError(const QString &message, QSize size) : ImageError(message), m_size(size) {}
    QSize size() const { return m_size; }

private:
    QSize m_size;
};

class FORMKIT_EXPORT ImageView : public QScrollArea
{
    Q_OBJECT
    Q_PROPERTY(int jpegQuality READ jpegQuality WRITE setJpegQuality)
    Q_PROPERTY(int jpegSmoothing READ jpegSmoothing WRITE setJpegSmoothing)
    Q_PROPERTY(int zoomStep READ zoomStep WRITE setZoomStep)
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
public:
    explicit ImageView(QWidget *parent = nullptr);
    ~ImageView() override;

    // Loads a picture file of any readable format; an empty name clears the
    // view. Throws ImageError when the file cannot be read or decoded (the
    // view then keeps what it showed).
    void setImage(const QString &fileName);
    // Loads encoded bytes of the given format ("jpg", "png", ...; empty to
    // decide by content). Throws ImageError when they do not decode. A
    // JPEG given to a view that is not on screen is only checked (decoded
    // at an eighth of its size, which reads all of its data) and kept
    // encoded; it is decoded when the view is first shown or its picture
    // is first asked for, so pictures on pages nobody opens take no memory.
    void loadFromBytes(const QByteArray &bytes, const char *format = "jpg");
    // The same bytes again, which a load before kept encoded after their
    // check (hasImage() and not isDecoded()) with the size pictureSize()
    // gave then: kept encoded again without a second check. A view on
    // screen, or an invalid size, loads them as loadFromBytes does.
    void loadCheckedBytes(const QByteArray &bytes, const char *format, QSize checkedSize);
    // Shows a decoded picture (a null image clears).
    void setPicture(const QImage &img);
    // Writes the picture as JPEG at jpegQuality and jpegSmoothing. Throws
    // ImageError when there is no picture or writing fails.
    void saveAsJpg(const QString &fileName) const;
    // The bytes saveAsJpg writes. Only reads the view, so it may run on
    // another thread while the view is left alone.
    QByteArray encodedAsJpg() const;
    // Writes the picture of the file `source` as JPEG at jpegQuality and
    // jpegSmoothing, without showing it: the bytes setImage(source) and
    // then saveAsJpg(jpegFile) would write. A colour JPEG source is decoded
    // and encoded at once, in rows, so that even a photograph of 100
    // megapixels takes only a few megabytes; other files are read whole.
    // Throws ImageError as setImage and saveAsJpg do.
    void saveFileAsJpg(const QString &source, const QString &jpegFile) const;
    void clear();
    bool hasImage() const { return !m_image.isNull() || !m_pending.isEmpty(); }
    // The picture shown, decoded now if it was kept encoded.
    const QImage &image() const;
    // The picture's size without decoding it.
    QSize pictureSize() const { return m_pending.isEmpty() ? m_image.size() : m_pendingSize; }
    // Whether the picture is held decoded (false while it waits for a show).
    bool isDecoded() const { return !m_image.isNull(); }
    // Changes with every picture the view is given (load, set, clear), not
    // with its decoding: tells whether the view still shows what it was
    // given at some moment.
    quint64 pictureKey() const { return m_pictureKey; }

    int jpegQuality() const { return m_quality; }
    void setJpegQuality(int q) { m_quality = q; }
    int jpegSmoothing() const { return m_smoothing; }
    void setJpegSmoothing(int s) { m_smoothing = s; }

    // Zoom in percent of the picture's own size (100 = one to one).
    double zoom() const { return m_zoom; }
    void setZoom(double percent);
    int zoomStep() const { return m_step; }
    void setZoomStep(int step) { m_step = step > 0 ? step : 10; }

    // Key-down callback, run before the view's own handling; the key is not
    // consumed by it.
    std::function<void(int key, Qt::KeyboardModifiers mods)> onKeyDown;

    // Reads a picture through QImageReader; throws ImageError with the
    // reader's reason when it fails, or when the file lacks image data
    // (pictureFileIsWhole); PictureTooLargeError when the file is whole but
    // beyond the reader's allocation limit.
    static QImage readImage(const QString &fileName);
    static QImage readImage(const QByteArray &bytes, const char *format);

public slots:
    void zoomIn();
    void zoomOut();
    void bestFit();
    void centre();
    void resetZoom();

signals:
    void zoomChanged(double percent);
    void imageChanged();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void updateCanvas();
    void decodePending() const;

    mutable QImage m_image;
    mutable QByteArray m_pending; // a checked JPEG not decoded yet
    mutable QByteArray m_pendingFormat;
    QSize m_pendingSize;
    quint64 m_pictureKey = 0;
    ImageCanvas *m_canvas;
    double m_zoom = 100.0;
    int m_step = 10;
    int m_quality = 25;
    int m_smoothing = 5;
};

} // namespace fk
