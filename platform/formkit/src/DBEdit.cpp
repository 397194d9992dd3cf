#include "formkit/DBEdit.h"

#include "formkit/FailureMessage.h"
#include "formkit/Guard.h"
#include "formkit/NumberFormat.h"

#include "fbdata/DataSet.h"
#include "fbdata/Error.h"
#include "fbdata/Field.h"
#include "fbdata/Gbk.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QValidator>

namespace fk {

// Cuts what the user types or pastes at the byte limit. The validator sees
// the text after the change; the edit's last accepted text tells what was
// inserted.
class ByteLimitValidator : public QValidator
{
public:
    explicit ByteLimitValidator(DBEdit *edit, const QString *shown)
        : QValidator(edit), m_edit(edit), m_shown(shown)
    {
    }

    State validate(QString &input, int &pos) const override
    {
        if (m_edit->dataLink()->isLoading())
            return Acceptable;
        if (DBEdit::dropControlCharacters(*m_shown, input, pos) && input == *m_shown)
            return Acceptable;
        // A number field takes only what can be part of a number, typed or
        // pasted alike: digits, one leading sign, one decimal point (none
        // for whole numbers). Anything else is refused as a whole.
        // Full-width digits, sign and point (an input method in full-width
        // mode) count as their ASCII forms, which the edit shows.
        if (fbd::Field *f = m_edit->field(); f && f->isNumeric() && input != *m_shown) {
            asciiNumberCharacters(input);
            if (!DBEdit::isNumberText(input, f->isFloatingOrDecimal(), true))
                return Invalid;
        }
        const int limit = m_edit->effectiveMaxLength();
        if (limit <= 0 || fbd::gbk::byteLength(input) <= limit)
            return Acceptable;
        int cursor = pos;
        const QString cut = DBEdit::limitInsertion(*m_shown, input, limit, cursor);
        if (cut == *m_shown)
            return Invalid; // nothing of the insertion fits
        input = cut;
        pos = cursor;
        return Acceptable;
    }

private:
    DBEdit *m_edit;
    const QString *m_shown;
};

bool DBEdit::isNumberText(const QString &text, bool decimals, bool partial)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+')))
        ++i;
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits = true;
        } else if (c == QLatin1Char('.') && decimals && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return partial || digits || t.isEmpty();
}

QString DBEdit::limitInsertion(const QString &before, const QString &after, qsizetype limit, int &cursor)
{
    // Common prefix and suffix; what lies between them in `after` is new.
    qsizetype prefix = 0;
    const qsizetype maxPrefix = std::min(before.size(), after.size());
    while (prefix < maxPrefix && before.at(prefix) == after.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < maxPrefix - prefix
           && before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    // Do not split a surrogate pair at the edges of the run.
    if (prefix > 0 && after.at(prefix - 1).isHighSurrogate())
        --prefix;
    if (suffix > 0 && after.at(after.size() - suffix).isLowSurrogate())
        --suffix;
    const QString head = after.left(prefix);
    const QString tail = after.right(suffix);
    const QString inserted = after.mid(prefix, after.size() - prefix - suffix);
    const qsizetype room = limit - fbd::gbk::byteLength(head) - fbd::gbk::byteLength(tail);
    QString kept;
    if (room > 0) {
        // Every character takes at least one byte: look at no more than
        // room characters, however long the pasted text.
        kept = fbd::gbk::truncateToBytes(inserted.left(room + 1), room);
        if (!kept.isEmpty() && kept.back().isHighSurrogate())
            kept.chop(1);
    }
    cursor = int(head.size() + kept.size());
    return head + kept + tail;
}

bool DBEdit::dropControlCharacters(const QString &before, QString &input, int &pos)
{
    // Only the run that is new against `before` is looked at: characters
    // read from the field stay as they are.
    qsizetype prefix = 0;
    const qsizetype common = std::min(before.size(), input.size());
    while (prefix < common && before.at(prefix) == input.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < common - prefix && before.at(before.size() - 1 - suffix) == input.at(input.size() - 1 - suffix))
        ++suffix;
    QString kept = input.left(prefix);
    int cursor = pos;
    for (qsizetype i = prefix; i < input.size() - suffix; ++i) {
        const QChar c = input.at(i);
        if (c.category() == QChar::Other_Control) {
            if (i < pos)
                --cursor;
            continue;
        }
        kept += c;
    }
    if (kept.size() == input.size() - suffix)
        return false;
    input = kept + input.right(suffix);
    pos = std::max(0, cursor);
    return true;
}

DBEdit::DBEdit(QWidget *parent)
    : QLineEdit(parent), DataItem(this), m_validator(new ByteLimitValidator(this, &m_shown))
{
    setValidator(m_validator);
    connect(this, &QLineEdit::textChanged, this, [this](const QString &t) {
        m_shown = t;
        callGuarded(this, onChange, this);
    });
    connect(this, &QLineEdit::textEdited, this, [this] { userEdited(); });
}

DBEdit::~DBEdit() = default;

void DBEdit::setMaxLength(int bytes)
{
    m_maxBytes = std::max(0, bytes);
}

int DBEdit::effectiveMaxLength() const
{
    return dataLink()->byteLimit(m_maxBytes);
}

void DBEdit::setReadOnly(bool on)
{
    QLineEdit::setReadOnly(on);
    dataLink()->setReadOnly(on);
    applyReadOnlyLook(this, on);
}

void DBEdit::setNumberFormat(const QString &pattern)
{
    if (m_numberFormat == pattern)
        return;
    m_numberFormat = pattern;
    if (!dataLink()->isModified())
        guarded(this, [this] { dataLink()->reload(); });
}

void DBEdit::dataToControl(fbd::Field *f)
{
    QString t;
    if (f && !f->isNull()) {
        // NUMERIC is formatted from its exact digits, DOUBLE PRECISION and
        // FLOAT from their double.
        if (!m_numberFormat.isEmpty() && f->kind() == fbd::FieldKind::Numeric)
            t = formatDecimal(m_numberFormat, f->asString());
        else if (!m_numberFormat.isEmpty() && f->isFloatingOrDecimal())
            t = formatFloat(m_numberFormat, f->asFloat());
        else
            t = f->asString();
    }
    if (t != text()) {
        setText(t);
        // A long text shows its beginning, as the user reads it, unless the
        // user is typing in the edit.
        if (!hasFocus())
            setCursorPosition(0);
    } else {
        m_shown = t;
    }
    markUndecoded(this, f && f->hasUndecodedBytes());
}

void DBEdit::controlToData(fbd::Field *f)
{
    if (!f->isNumeric()) {
        dataLink()->writeText(f, text());
        return;
    }
    // A number the field cannot take is refused with a message naming the
    // field by its label; the text stays for the user to correct, the field
    // keeps its value.
    const QString typed = text().trimmed();
    const QString label = controlLabel(this, QStringLiteral("此项"));
    auto refuse = [&](const QString &headline, const QString &detail) {
        fbd::Error e(withDetail(headline, detail));
        e.setBadValue(true);
        throw e;
    };
    if (!isNumberText(typed, f->isFloatingOrDecimal(), false))
        refuse(QStringLiteral("%1只能输入数字（可带一个正负号%2），“%3”不是有效的数值，请重新输入!")
                   .arg(label, f->isFloatingOrDecimal() ? QStringLiteral("和一个小数点") : QString(), typed),
               QStringLiteral("field %1").arg(f->name()));
    try {
        dataLink()->writeText(f, typed);
    } catch (const fbd::Error &e) {
        if (!e.isBadValue())
            throw;
        QString range;
        if (f->kind() == fbd::FieldKind::Numeric)
            range = QStringLiteral("（最多%1位整数、%2位小数）").arg(f->precision() - f->scale()).arg(f->scale());
        refuse(QStringLiteral("%1的数值“%2”超出了允许的范围%3，请重新输入!").arg(label, typed, range), e.message());
    }
}

void DBEdit::userEdited()
{
    DataLink *link = dataLink();
    if (!link->isBound() || link->isLoading())
        return;
    if (!link->startEdit()) {
        // Nothing to edit (closed dataset, no such field) or it refused.
        guarded(this, [link] { link->reload(); });
        return;
    }
    link->setModified(true);
}

void DBEdit::keyPressEvent(QKeyEvent *e)
{
    callGuarded(this, onKeyDown, e->key(), e->modifiers());
    const QString typed = e->text();
    if (onKeyPress && typed.size() == 1 && !isReadOnly()) {
        QChar ch = typed.at(0);
        callGuarded(this, onKeyPress, ch);
        if (ch.isNull()) {
            e->accept();
            return;
        }
        if (ch != typed.at(0)) {
            QKeyEvent replaced(e->type(), e->key(), e->modifiers(), QString(ch), e->isAutoRepeat(),
                               ushort(e->count()));
            QLineEdit::keyPressEvent(&replaced);
            e->setAccepted(replaced.isAccepted());
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void DBEdit::inputMethodEvent(QInputMethodEvent *e)
{
    // What an input method commits passes the key-press filter character by
    // character, as typed keys do.
    const QString commit = e->commitString();
    if (!onKeyPress || commit.isEmpty() || isReadOnly()) {
        QLineEdit::inputMethodEvent(e);
        return;
    }
    QString kept;
    for (QChar ch : commit) {
        callGuarded(this, onKeyPress, ch);
        if (!ch.isNull())
            kept += ch;
    }
    if (kept == commit) {
        QLineEdit::inputMethodEvent(e);
        return;
    }
    QInputMethodEvent filtered(e->preeditString(), e->attributes());
    filtered.setCommitString(kept, e->replacementStart(), e->replacementLength());
    QLineEdit::inputMethodEvent(&filtered);
    e->setAccepted(filtered.isAccepted());
}

void DBEdit::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    reportEnter(this, e, onEnter);
}

void DBEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    reportExit(this, e, onExit);
}

} // namespace fk
