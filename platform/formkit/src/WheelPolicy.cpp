/*
 * Keeps the wheel from changing an input without focus; such an event is left to the parent
 * widget.
 */
#include "formkit/WheelPolicy.h"

#include <QWheelEvent>
#include <QWidget>

namespace fk {

void applyWheelPolicy(QWidget *w)
{
    // WheelFocus contains the bits of StrongFocus, so the whole mask is compared.
    if ((w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        w->setFocusPolicy(Qt::StrongFocus);
}

bool wheelMayChange(QWidget *w, QWheelEvent *e)
{
    if (w->hasFocus())
        return true;
    e->ignore();
    return false;
}

} // namespace fk
