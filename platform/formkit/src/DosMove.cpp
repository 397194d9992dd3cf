#include "formkit/DosMove.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace fk {

namespace {

// QWidget::focusNextPrevChild is protected; a member pointer taken through a
// derived class reaches it without breaking the rules.
struct FocusAccess : QWidget
{
    static bool move(QWidget *w, bool next)
    {
        return (w->*(&FocusAccess::focusNextPrevChild))(next);
    }
};

} // namespace

bool focusNextControl(QWidget *w, bool next)
{
    if (!w)
        return false;
    // Ask the parent, as a plain widget passes Tab up to its window: some
    // controls (an editable memo) keep Tab for themselves.
    QWidget *target = w->isWindow() || !w->parentWidget() ? w : w->parentWidget();
    return FocusAccess::move(target, next);
}

DosMove::DosMove(QWidget *owner) : QObject(owner), m_owner(owner)
{
    qApp->installEventFilter(this);
}

DosMove::~DosMove()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool DosMove::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !m_active || !m_owner)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false; // Ctrl+Enter and the like stay with the control
    // The event reaches the filter once per widget it propagates to; act on
    // its first delivery, to the focus widget, inside the owner window.
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || w != QApplication::focusWidget())
        return false;
    if (w != m_owner && !m_owner->isAncestorOf(w))
        return false;
    if (w->window() != m_owner->window())
        return false;
    focusNextControl(w, true);
    return true;
}

} // namespace fk
