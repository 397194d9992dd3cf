/*
 * Builds a row of buttons that zoom and position the picture of an ImageView. A local table gives
 * each button its glyph, name, tip and the view method it calls; the glyphs are painted in code
 * and kept in the icon cache, so further toolbars reuse them. A click looks up the view at that
 * moment, so setView may come after construction and may change the view later. With no view set,
 * clicks do nothing.
 */
#include "formkit/ImageToolBar.h"

#include "formkit/IconCache.h"
#include "formkit/ImageView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace fk {

namespace {

enum class Glyph { ZoomIn, ZoomOut, BestFit, Centre, Reset };

// Toolbar glyphs drawn here, so that no picture files are needed.
QIcon drawIcon(Glyph g)
{
    const int s = 16;
    QIcon icon;
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        // Twice the pixels with a device pixel ratio of 2 keeps the drawing coordinates at 0 to 16
        // while staying sharp on dense screens.
        QPixmap pm(s * 2, s * 2);
        pm.setDevicePixelRatio(2.0);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = mode == QIcon::Normal ? QColor(30, 60, 120) : QColor(150, 150, 150);
        QPen pen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        switch (g) {
        case Glyph::ZoomIn:
        case Glyph::ZoomOut: {
            p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
            QPen handle(ink, 2.6, Qt::SolidLine, Qt::RoundCap);
            p.setPen(handle);
            p.drawLine(QPointF(9.5, 9.5), QPointF(14.2, 14.2));
            // The handle needed a thicker pen; the signs in the lens go back to the thin one. Both
            // glyphs share the minus, and zooming in adds the upright stroke.
            p.setPen(pen);
            p.drawLine(QPointF(3.8, 6), QPointF(8.2, 6));
            if (g == Glyph::ZoomIn)
                p.drawLine(QPointF(6, 3.8), QPointF(6, 8.2));
            break;
        }
        case Glyph::BestFit: {
            p.drawRect(QRectF(1.5, 1.5, 13, 13));
            // Four arrows pointing into the frame's corners.
            const QPointF c(8, 8);
            for (QPointF corner : {QPointF(4, 4), QPointF(12, 4), QPointF(4, 12), QPointF(12, 12)}) {
                // The shaft starts a quarter of the way out: for corner (4, 4) it runs from (7,
                // 7), and the arrowhead's strokes end at (6.2, 4) and (4, 6.2).
                const QPointF from = c + (corner - c) * 0.25;
                p.drawLine(from, corner);
                const QPointF d((corner.x() < 8 ? 1 : -1) * 2.2, (corner.y() < 8 ? 1 : -1) * 2.2);
                p.drawLine(corner, corner + QPointF(d.x(), 0));
                p.drawLine(corner, corner + QPointF(0, d.y()));
            }
            break;
        }
        case Glyph::Centre:
            p.drawEllipse(QRectF(3, 3, 10, 10));
            p.drawLine(QPointF(8, 0.5), QPointF(8, 5));
            p.drawLine(QPointF(8, 11), QPointF(8, 15.5));
            p.drawLine(QPointF(0.5, 8), QPointF(5, 8));
            p.drawLine(QPointF(11, 8), QPointF(15.5, 8));
            // Set only after the ring is drawn, which would otherwise be filled as well.
            p.setBrush(ink);
            p.drawEllipse(QRectF(6.8, 6.8, 2.4, 2.4));
            break;
        case Glyph::Reset: {
            // "1:1"
            p.drawLine(QPointF(2.5, 4.5), QPointF(4.5, 3));
            p.drawLine(QPointF(4.5, 3), QPointF(4.5, 13));
            p.drawLine(QPointF(11.5, 4.5), QPointF(13.5, 3));
            p.drawLine(QPointF(13.5, 3), QPointF(13.5, 13));
            p.setBrush(ink);
            p.drawEllipse(QRectF(7.3, 5.3, 1.6, 1.6));
            p.drawEllipse(QRectF(7.3, 10.3, 1.6, 1.6));
            break;
        }
        }
        // The painter has to let go of the pixmap before the icon takes it.
        p.end();
        icon.addPixmap(pm, mode);
    }
    return icon;
}

} // namespace

ImageToolBar::ImageToolBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(21);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 0, 1, 0);
    layout->setSpacing(1);
    struct Def
    {
        Glyph glyph;
        const char *name;
        const char *tip;
        void (ImageView::*slot)();
    };
    // The order here is the order in the row. The names also form the cache keys, so they must
    // differ, or two buttons would show the same icon.
    const Def defs[] = {
        {Glyph::ZoomIn, "zoomIn", "放大", &ImageView::zoomIn},
        {Glyph::ZoomOut, "zoomOut", "缩小", &ImageView::zoomOut},
        {Glyph::BestFit, "bestFit", "最佳比例", &ImageView::bestFit},
        {Glyph::Centre, "centre", "居中", &ImageView::centre},
        {Glyph::Reset, "reset", "重置", &ImageView::resetZoom},
    };
    for (const Def &d : defs) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(d.name));
        b->setToolTip(QString::fromUtf8(d.tip));
        b->setAccessibleName(QString::fromUtf8(d.tip));
        // Capturing by reference holds because cachedIcon calls the maker before it returns or not
        // at all.
        b->setIcon(cachedIcon(QStringLiteral("imagetoolbar:") + QString::fromLatin1(d.name),
                              [&] { return drawIcon(d.glyph); }));
        b->setIconSize(QSize(16, 16));
        b->setAutoRaise(true);
        // The height equals the toolbar's fixed height, whose layout has no vertical margins;
        // change the two together.
        b->setFixedSize(23, 21);
        // Reached by Tab (while the toolbar is enabled), pressed with Space.
        b->setFocusPolicy(Qt::TabFocus);
        // Copied out of the table, which is gone by the time a click arrives.
        const auto slot = d.slot;
        connect(b, &QToolButton::clicked, this, [this, slot] {
            if (m_view)
                (m_view.data()->*slot)();
        });
        layout->addWidget(b);
        m_buttons.append(b);
    }
    // Takes up the spare width, so the buttons stay together at the start of the row.
    layout->addStretch(1);
}

// Only the target of later clicks changes; the view's zoom and the buttons' state are left alone.
void ImageToolBar::setView(ImageView *view)
{
    m_view = view;
}

} // namespace fk
