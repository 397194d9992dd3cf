/*
 * Ties a check box to a database field through its data link. Loading compares the field's text
 * with the checked values, and a click asks the link for edit mode, toggles the box and has the
 * link write back at once. Losing the focus asks for a write-back too.
 */
#include "formkit/DBCheckBox.h"

#include "formkit/Guard.h"

#include "fbdata/DataSet.h"
#include "fbdata/Field.h"

namespace fk {

DBCheckBox::DBCheckBox(QWidget *parent) : QCheckBox(parent), DataItem(this) {}

DBCheckBox::DBCheckBox(const QString &text, QWidget *parent) : QCheckBox(text, parent), DataItem(this) {}

DBCheckBox::~DBCheckBox() = default;

void DBCheckBox::setValueChecked(const QString &v)
{
    m_checked = v;
    guarded(this, [this] { dataLink()->reload(); });
}

void DBCheckBox::setValueUnchecked(const QString &v)
{
    m_unchecked = v;
    guarded(this, [this] { dataLink()->reload(); });
}

void DBCheckBox::setReadOnly(bool on)
{
    m_readOnly = on;
    dataLink()->setReadOnly(on);
}

// True when stored equals one entry of the semicolon-separated list. Numeric fields compare by
// value first, so "1" matches "1.00"; otherwise case and trailing spaces are ignored, so "y"
// matches "Y  ".
bool DBCheckBox::matches(const QString &values, const QString &stored, bool numeric)
{
    const QStringList list = values.split(QLatin1Char(';'));
    for (const QString &v : list) {
        if (numeric) {
            bool a = false, b = false;
            const double x = v.trimmed().toDouble(&a);
            const double y = stored.trimmed().toDouble(&b);
            if (a && b && x == y)
                return true;
        }
        QString s = stored;
        while (s.endsWith(QLatin1Char(' ')))
            s.chop(1);
        QString w = v;
        while (w.endsWith(QLatin1Char(' ')))
            w.chop(1);
        if (s.compare(w, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void DBCheckBox::dataToControl(fbd::Field *f)
{
    bool on = false;
    // A null field, or none at all, shows as unchecked.
    if (f && !f->isNull())
        on = matches(m_checked, f->asString(), f->isNumeric());
    setChecked(on);
}

void DBCheckBox::controlToData(fbd::Field *f)
{
    // Only the first entry is ever stored: with "Y;T" both load as checked, but checking writes
    // "Y".
    const QString v = (isChecked() ? m_checked : m_unchecked).section(QLatin1Char(';'), 0, 0);
    if (v.isEmpty())
        f->clear();
    else
        f->setString(v);
    dataLink()->setModified(false);
}

void DBCheckBox::nextCheckState()
{
    DataLink *link = dataLink();
    // Tested before the binding, so a read-only box without a field ignores clicks as well.
    if (m_readOnly)
        return;
    if (!link->isBound()) {
        QCheckBox::nextCheckState();
        callGuarded(this, onClick, this);
        return;
    }
    // Must precede the toggle: when editing is refused, the box keeps its state and onClick does
    // not run.
    if (!link->startEdit())
        return;
    QCheckBox::nextCheckState();
    link->setModified(true);
    // Stored at once: the field follows the box as the user clicks it.
    link->writeBackGuarded();
    callGuarded(this, onClick, this);
}

void DBCheckBox::focusOutEvent(QFocusEvent *e)
{
    QCheckBox::focusOutEvent(e);
    if (DataLink::isRealFocusChange(e))
        dataLink()->writeBackGuarded();
}

} // namespace fk
