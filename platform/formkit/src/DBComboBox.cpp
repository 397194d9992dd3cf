/*
 * Binds an editable combo box to one dataset field. Loading runs dataToControl() into setText();
 * typing or picking an item ends in userChanged(), which starts an edit and marks the link
 * modified, and controlToData() later writes the text. The validator compares new input with
 * m_shown, the last text shown, to find what was inserted. m_programmatic is raised while code
 * changes the text, so that userChanged() ignores it.
 */
#include "formkit/DBComboBox.h"

#include "formkit/DBEdit.h"
#include "formkit/Guard.h"
#include "formkit/WheelPolicy.h"

#include "fbdata/DataSet.h"
#include "fbdata/Field.h"
#include "fbdata/Gbk.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QLineEdit>
#include <QValidator>

namespace fk {

namespace {

class ComboLimitValidator : public QValidator
{
public:
    ComboLimitValidator(DBComboBox *combo, const QString *shown)
        : QValidator(combo), m_combo(combo), m_shown(shown)
    {
    }
    State validate(QString &input, int &pos) const override
    {
        if (m_combo->dataLink()->isLoading())
            return Acceptable;
        // Input that differed only by control characters is back to the shown text here, so the
        // length no longer matters.
        if (DBEdit::dropControlCharacters(*m_shown, input, pos) && input == *m_shown)
            return Acceptable;
        const int limit = m_combo->effectiveMaxLength();
        if (limit <= 0 || fbd::gbk::byteLength(input) <= limit)
            return Acceptable;
        int cursor = pos;
        // The limit counts GBK bytes. With a limit of 6 and 张三 shown (4 bytes), pasting 李四 at the
        // end leaves room for 2 bytes: the result is 张三李 with the cursor at 3.
        const QString cut = DBEdit::limitInsertion(*m_shown, input, limit, cursor);
        if (cut == *m_shown)
            return Invalid;
        input = cut;
        pos = cursor;
        return Acceptable;
    }

private:
    DBComboBox *m_combo;
    const QString *m_shown;
};

} // namespace

DBComboBox::DBComboBox(QWidget *parent) : QComboBox(parent), DataItem(this)
{
    setEditable(true);
    applyWheelPolicy(this);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    lineEdit()->setValidator(new ComboLimitValidator(this, &m_shown));
    connect(lineEdit(), &QLineEdit::textChanged, this, [this](const QString &t) {
        m_shown = t;
        callGuarded(this, onChange, this);
    });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { userChanged(); });
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        // The item the record holds already: choosing it again changes
        // nothing.
        const fbd::Field *f = dataLink()->field();
        // A null field never counts as equal, so picking even a blank item on it starts an edit.
        if (!dataLink()->isModified() && f && !f->isNull() && f->asString() == itemText(i))
            return;
        userChanged();
    });
}

DBComboBox::~DBComboBox() = default;

void DBComboBox::setItems(const QStringList &items)
{
    // Refilling the list replaces the edit text, so it is saved first and put back, even when the
    // new list lacks it.
    const QString t = currentText();
    m_programmatic = true;
    clear();
    addItems(items);
    setEditText(t);
    m_programmatic = false;
}

void DBComboBox::setText(const QString &t)
{
    m_programmatic = true;
    // A value outside the list gives -1, which clears the selection; setEditText() must come
    // afterwards to show the value all the same.
    const int i = findText(t, Qt::MatchExactly);
    setCurrentIndex(i);
    setEditText(t);
    m_programmatic = false;
}

int DBComboBox::effectiveMaxLength() const
{
    return dataLink()->byteLimit(m_maxBytes);
}

void DBComboBox::setReadOnly(bool on)
{
    // QComboBox has no read-only mode: the line edit blocks typing, and this flag blocks the list,
    // the keys and the wheel.
    m_readOnly = on;
    lineEdit()->setReadOnly(on);
    dataLink()->setReadOnly(on);
    applyReadOnlyLook(this, on);
    applyReadOnlyLook(lineEdit(), on);
}

void DBComboBox::dataToControl(fbd::Field *f)
{
    const QString t = (f && !f->isNull()) ? f->asString() : QString();
    setText(t);
    m_shown = t;
}

void DBComboBox::controlToData(fbd::Field *f)
{
    dataLink()->writeText(f, currentText());
}

void DBComboBox::userChanged()
{
    DataLink *link = dataLink();
    if (m_programmatic || !link->isBound() || link->isLoading())
        return;
    if (!link->startEdit()) {
        // The edit was refused, so reloading the link replaces what the user typed or picked.
        guarded(this, [link] { link->reload(); });
        return;
    }
    link->setModified(true);
}

void DBComboBox::keyPressEvent(QKeyEvent *e)
{
    callGuarded(this, onKeyDown, e->key(), e->modifiers());
    if (m_readOnly) {
        switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_F4:
            e->accept();
            return;
        default:
            break;
        }
    }
    QComboBox::keyPressEvent(e);
}

void DBComboBox::showPopup()
{
    if (m_readOnly)
        return;
    view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QComboBox::showPopup();
}

void DBComboBox::wheelEvent(QWheelEvent *e)
{
    if (!wheelMayChange(this, e))
        return;
    if (m_readOnly) {
        // An ignored wheel event goes on to the parent, so the form around can still scroll.
        e->ignore();
        return;
    }
    QComboBox::wheelEvent(e);
}

void DBComboBox::focusInEvent(QFocusEvent *e)
{
    QComboBox::focusInEvent(e);
    reportEnter(this, e, onEnter);
}

void DBComboBox::focusOutEvent(QFocusEvent *e)
{
    QComboBox::focusOutEvent(e);
    reportExit(this, e, onExit);
}

} // namespace fk
