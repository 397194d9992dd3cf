#pragma once
// The zoom toolbar of an ImageView: zoom in, zoom out, best fit, centre and
// reset, 21 pixels high, enabled and disabled as a whole (setEnabled).
#include "formkit/Export.h"
#include "formkit/ImageView.h"

#include <QPointer>
#include <QWidget>

class QToolButton;

namespace fk {

class FORMKIT_EXPORT ImageToolBar : public QWidget
{
    Q_OBJECT
public:
    explicit ImageToolBar(QWidget *parent = nullptr);

    void setView(ImageView *view);
    ImageView *view() const { return m_view; }

    // The buttons in order: zoom in, zoom out, best fit, centre, reset.
    QList<QToolButton *> buttons() const { return m_buttons; }

private:
    QPointer<ImageView> m_view;
    QList<QToolButton *> m_buttons;
};

} // namespace fk
