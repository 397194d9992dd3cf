#include "formkit/ImageView.h"

#include "formkit/Guard.h"
#include "formkit/JpegWriter.h"
#include "formkit/PictureFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <utility>

namespace fk {

// The picture at the view's zoom; its size is the zoomed picture's, so the
// scroll area scrolls over it.
class ImageCanvas : public QWidget
{
public:
    explicit ImageCanvas(ImageView *view) : QWidget(nullptr), m_view(view)
    {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        const QImage &img = m_view->image();
        if (img.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform, m_view->zoom() < 100.0);
        const QRectF target(QPointF(0, 0), QSizeF(width(), height()));
        // Draw only the exposed part: large pictures at high zoom stay fast.
        const QRectF exposed = QRectF(e->rect()).intersected(target);
        const double sx = img.width() / target.width();
        const double sy = img.height() / target.height();
        const QRectF source(exposed.x() * sx, exposed.y() * sy, exposed.width() * sx,
                            exposed.height() * sy);
        p.drawImage(exposed, img, source);
    }

private:
    ImageView *m_view;
};

ImageView::ImageView(QWidget *parent) : QScrollArea(parent), m_canvas(new ImageCanvas(this))
{
    setWidget(m_canvas);
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Dark);
    // Scroll bars 12 pixels across.
    verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 12px; }"));
    horizontalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:horizontal { height: 12px; }"));
    updateCanvas();
}

ImageView::~ImageView() = default;

QImage ImageView::readImage(const QString &fileName)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    bool png = false;
    {
        QFile f(fileName);
        png = f.open(QIODevice::ReadOnly) && f.peek(8) == signature;
    }
    // A PNG is looked at only when its reader fails: libpng itself stops
    // with an error when the image data runs out before the last row, so a
    // picture it reads is whole, and the common case decodes once.
    if (!png && !pictureFileIsWhole(fileName))
        throw ImageError(QStringLiteral("图片文件不完整: %1").arg(fileName));
    QImageReader reader(fileName);
    // A photograph taken with the camera turned (EXIF orientation) is made
    // upright; what is written from it carries no orientation any more.
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull()) {
        if (png) {
            // Image data all there but the end chunk missing: libpng insists
            // on reading that chunk, so it is supplied.
            static const QByteArray end("\0\0\0\0IEND\xae\x42\x60\x82", 12);
            QFile f(fileName);
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = f.readAll();
                if (!bytes.endsWith(end)) {
                    QImage completed = QImage::fromData(bytes + end, "PNG");
                    if (!completed.isNull())
                        return completed;
                }
            }
            if (!pictureFileIsWhole(fileName))
                throw ImageError(QStringLiteral("图片文件不完整: %1").arg(fileName));
        }
        const QSize declared = QImageReader(fileName).size();
        const int limitMb = QImageReader::allocationLimit();
        if (declared.isValid() && limitMb > 0 &&
            double(declared.width()) * declared.height() * 4 > double(limitMb) * 1024 * 1024)
            throw PictureTooLargeError(QStringLiteral("图片太大 (%1 x %2): %3")
                                           .arg(declared.width())
                                           .arg(declared.height())
                                           .arg(reader.errorString()),
                                       declared);
        throw ImageError(QStringLiteral("无法读取图片 %1: %2").arg(fileName, reader.errorString()));
    }
    return img;
}

QImage ImageView::readImage(const QByteArray &bytes, const char *format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format ? QByteArray(format) : QByteArray());
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull())
        throw ImageError(QStringLiteral("无法解码图片: %1").arg(reader.errorString()));
    return img;
}

void ImageView::setImage(const QString &fileName)
{
    if (fileName.isEmpty()) {
        clear();
        return;
    }
    setPicture(readImage(fileName));
}

namespace {

// Whether JPEG bytes decode, read at an eighth of the size (libjpeg scales
// in its inverse transform, so all the data is read at a fraction of the
// work and memory); their full size, or an invalid size when they do not.
QSize checkedJpegSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpg");
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return QSize();
    const int limitMb = QImageReader::allocationLimit();
    if (limitMb > 0 && double(size.width()) * size.height() * 4 > double(limitMb) * 1024 * 1024)
        return QSize(); // the full decode would be refused
    reader.setScaledSize(QSize((size.width() + 7) / 8, (size.height() + 7) / 8));
    return reader.read().isNull() ? QSize() : size;
}

bool isJpegFormat(const char *format)
{
    const QByteArray f = QByteArray(format ? format : "").toLower();
    return f == "jpg" || f == "jpeg";
}

} // namespace

void ImageView::loadFromBytes(const QByteArray &bytes, const char *format)
{
    if (bytes.isEmpty())
        throw ImageError(QStringLiteral("无法解码图片: 没有数据"));
    if (isVisible() || !isJpegFormat(format)) {
        setPicture(readImage(bytes, format));
        return;
    }
    const QSize size = checkedJpegSize(bytes);
    if (!size.isValid())
        setPicture(readImage(bytes, format)); // throws the reader's own reason
    else {
        setPicture(QImage());
        m_pending = bytes;
        m_pendingFormat = format;
        m_pendingSize = size;
        updateCanvas();
    }
}

void ImageView::loadCheckedBytes(const QByteArray &bytes, const char *format, QSize checkedSize)
{
    if (bytes.isEmpty() || isVisible() || !checkedSize.isValid() || !isJpegFormat(format)) {
        loadFromBytes(bytes, format);
        return;
    }
    setPicture(QImage());
    m_pending = bytes;
    m_pendingFormat = format;
    m_pendingSize = checkedSize;
    updateCanvas();
}

void ImageView::decodePending() const
{
    if (m_pending.isEmpty())
        return;
    const QByteArray bytes = std::exchange(m_pending, QByteArray());
    try {
        m_image = readImage(bytes, m_pendingFormat.constData());
    } catch (const ImageError &) {
        m_image = QImage(); // checked before; shows empty should the full decode still fail
    }
}

const QImage &ImageView::image() const
{
    decodePending();
    return m_image;
}

void ImageView::showEvent(QShowEvent *e)
{
    decodePending();
    QScrollArea::showEvent(e);
}

void ImageView::setPicture(const QImage &img)
{
    m_pending.clear();
    ++m_pictureKey;
    m_image = img;
    m_zoom = 100.0;
    updateCanvas();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    emit zoomChanged(m_zoom);
    emit imageChanged();
}

void ImageView::clear()
{
    setPicture(QImage());
}

void ImageView::saveAsJpg(const QString &fileName) const
{
    writeJpeg(image(), fileName, m_quality, m_smoothing);
}

QByteArray ImageView::encodedAsJpg() const
{
    // May run on another thread: a picture kept encoded is decoded here
    // for the encoder alone, and the view is left as it is.
    if (!m_pending.isEmpty())
        return encodeJpeg(readImage(m_pending, m_pendingFormat.constData()), m_quality, m_smoothing);
    return encodeJpeg(m_image, m_quality, m_smoothing);
}

void ImageView::saveFileAsJpg(const QString &source, const QString &jpegFile) const
{
    QByteArray jpeg;
    if (!source.isEmpty() && transcodeJpegFile(source, m_quality, m_smoothing, &jpeg)) {
        writeJpegBytes(jpeg, jpegFile);
        return;
    }
    writeJpeg(readImage(source), jpegFile, m_quality, m_smoothing);
}

void ImageView::setZoom(double percent)
{
    percent = std::clamp(percent, 1.0, 3200.0);
    if (percent == m_zoom)
        return;
    // Keep the point at the viewport's centre where it is.
    const QSize before = m_canvas->size();
    const QPointF centre(horizontalScrollBar()->value() + viewport()->width() / 2.0,
                         verticalScrollBar()->value() + viewport()->height() / 2.0);
    m_zoom = percent;
    updateCanvas();
    const QSize after = m_canvas->size();
    if (before.width() > 0 && before.height() > 0) {
        const double fx = double(after.width()) / before.width();
        const double fy = double(after.height()) / before.height();
        horizontalScrollBar()->setValue(int(centre.x() * fx - viewport()->width() / 2.0));
        verticalScrollBar()->setValue(int(centre.y() * fy - viewport()->height() / 2.0));
    }
    emit zoomChanged(m_zoom);
}

void ImageView::zoomIn()
{
    setZoom(m_zoom + m_step);
}

void ImageView::zoomOut()
{
    setZoom(std::max(double(m_step), m_zoom - m_step));
}

void ImageView::bestFit()
{
    const QSize picture = pictureSize();
    if (picture.isEmpty())
        return;
    const QSize area = maximumViewportSize();
    const double fx = 100.0 * area.width() / picture.width();
    const double fy = 100.0 * area.height() / picture.height();
    setZoom(std::floor(std::min(fx, fy)));
    centre();
}

void ImageView::centre()
{
    QScrollBar *h = horizontalScrollBar();
    QScrollBar *v = verticalScrollBar();
    h->setValue((h->minimum() + h->maximum()) / 2);
    v->setValue((v->minimum() + v->maximum()) / 2);
}

void ImageView::resetZoom()
{
    setZoom(100.0);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void ImageView::updateCanvas()
{
    const QSize picture = pictureSize();
    if (picture.isEmpty()) {
        m_canvas->resize(0, 0);
    } else {
        const int w = std::max(1, int(std::lround(picture.width() * m_zoom / 100.0)));
        const int h = std::max(1, int(std::lround(picture.height() * m_zoom / 100.0)));
        m_canvas->resize(w, h);
    }
    m_canvas->update();
}

void ImageView::keyPressEvent(QKeyEvent *e)
{
    callGuarded(this, onKeyDown, e->key(), e->modifiers());
    QScrollArea::keyPressEvent(e);
}

} // namespace fk
