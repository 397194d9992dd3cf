#pragma once
// The wait cursor for the life of the object, whatever way the scope ends;
// restore() gives the cursor back early (before a message is shown).
#include <QApplication>
#include <QCursor>

namespace fk {

class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    void restore()
    {
        if (m_on) {
            m_on = false;
            QApplication::restoreOverrideCursor();
        }
    }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    bool m_on = true;
};

} // namespace fk
