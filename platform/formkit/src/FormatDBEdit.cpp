#include "formkit/FormatDBEdit.h"

#include "formkit/DBEdit.h"

#include "fbdata/Field.h"

#include <QWidget>

namespace fk {

FormatDBEdit::FormatDBEdit(QWidget *window) : QObject(window), m_window(window) {}

FormatDBEdit::~FormatDBEdit() = default;

void FormatDBEdit::setInpressFormat(const QString &pattern)
{
    m_format = pattern;
    if (m_active)
        apply();
}

void FormatDBEdit::SetActive(bool on)
{
    m_active = on;
    apply();
}

void FormatDBEdit::apply()
{
    if (!m_window)
        return;
    const QString pattern = m_active ? m_format : QString();
    const auto edits = m_window->findChildren<DBEdit *>();
    for (DBEdit *e : edits) {
        // Only edits whose field is a decimal number take the format; the
        // others keep theirs (another component may have set it).
        fbd::Field *f = e->field();
        if (f && f->isFloatingOrDecimal())
            e->setNumberFormat(pattern);
    }
}

} // namespace fk
