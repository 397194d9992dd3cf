#pragma once
// Enter as Tab: while active, Enter or Return pressed in a control of the
// owner window moves the focus to the next control in the tab order, as Tab
// does. Inactive, Enter goes to the control. The owner is the parent widget
// given at construction (normally the window itself); key presses are
// previewed through an event filter on the application.
#include "formkit/Export.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace fk {

class FORMKIT_EXPORT DosMove : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Active READ active WRITE setActive)
public:
    explicit DosMove(QWidget *owner);
    ~DosMove() override;

    bool active() const { return m_active; }
    void setActive(bool on) { m_active = on; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_owner;
    bool m_active = true;
};

// Moves the focus from w to the next (or previous) control in the tab
// order of w's window, exactly as Tab (Shift+Tab) would.
FORMKIT_EXPORT bool focusNextControl(QWidget *w, bool next = true);

} // namespace fk
