/*
 * An integer spin box whose line edit holds the only copy of the value: value() parses the text
 * and setValue() writes it. Every text change, typed or set by code, therefore emits valueChanged.
 * Typing is checked for characters and length only; the range is applied by setValue, by stepping
 * and on losing focus.
 */
#include "formkit/SpinEdit.h"
#include "formkit/NumberFormat.h"

#include "formkit/WheelPolicy.h"

#include <QLineEdit>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace fk {

SpinEdit::SpinEdit(QWidget *parent) : QAbstractSpinBox(parent)
{
    // Set before the connection below, so the initial text emits no valueChanged.
    setText(QStringLiteral("0"));
    applyWheelPolicy(this);
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] { emit valueChanged(value()); });
}

namespace {
// Both limits at zero mean no limits.
bool bounded(int min, int max)
{
    return !(min == 0 && max == 0);
}
} // namespace

QString SpinEdit::text() const
{
    return lineEdit()->text();
}

void SpinEdit::setText(const QString &t)
{
    lineEdit()->setText(t);
}

// Empty or unreadable text, such as a lone "-", reads as the minimum.
int SpinEdit::value() const
{
    bool ok = false;
    const int v = lineEdit()->text().trimmed().toInt(&ok);
    return ok ? v : m_min;
}

void SpinEdit::setValue(int v)
{
    if (bounded(m_min, m_max))
        v = std::clamp(v, m_min, std::max(m_min, m_max));
    setText(QString::number(v));
}

// Leaves the text alone; a new limit takes effect at the next setValue, step or focus loss.
void SpinEdit::setMaxValue(int v)
{
    m_max = v;
}

void SpinEdit::setMinValue(int v)
{
    m_min = v;
}

void SpinEdit::setMaxLength(int n)
{
    m_maxLength = std::max(0, n);
    // Zero or less means no limit of its own, which restores QLineEdit's default of 32767.
    lineEdit()->setMaxLength(m_maxLength > 0 ? m_maxLength : 32767);
}

void SpinEdit::stepBy(int steps)
{
    // Computed in 64 bits, so a step up from INT_MAX is clamped instead of overflowing.
    const qint64 v = qint64(value()) + qint64(steps) * m_increment;
    const qint64 lo = bounded(m_min, m_max) ? m_min : INT_MIN;
    const qint64 hi = bounded(m_min, m_max) ? std::max(m_min, m_max) : INT_MAX;
    setValue(int(std::clamp(v, lo, hi)));
    lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    if (!bounded(m_min, m_max))
        return StepUpEnabled | StepDownEnabled;
    StepEnabled e = StepNone;
    const int v = value();
    if (v < std::max(m_min, m_max))
        e |= StepUpEnabled;
    if (v > m_min)
        e |= StepDownEnabled;
    return e;
}

QValidator::State SpinEdit::validate(QString &input, int &) const
{
    // Full-width digits and sign are taken as their ASCII forms.
    asciiNumberCharacters(input);
    if (m_maxLength > 0 && input.size() > m_maxLength)
        return QValidator::Invalid;
    for (int i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        if (c.isDigit() && c.unicode() < 128)
            continue;
        // A minus sign can be typed only in first place and only with a negative minimum.
        if (i == 0 && c == QLatin1Char('-') && m_min < 0)
            continue;
        return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}

// Text is corrected in clampText instead.
void SpinEdit::fixup(QString &) const {}

void SpinEdit::clampText()
{
    const QString t = lineEdit()->text().trimmed();
    if (t.isEmpty())
        return; // an empty year stays empty; value() reads MinValue
    // Reading and writing back also tidies the text: "007" becomes "7".
    setValue(value());
}

void SpinEdit::wheelEvent(QWheelEvent *e)
{
    if (wheelMayChange(this, e))
        QAbstractSpinBox::wheelEvent(e);
}

void SpinEdit::focusOutEvent(QFocusEvent *e)
{
    // Clamped first, so slots on editingFinished, emitted by the base class, see the corrected
    // value.
    clampText();
    QAbstractSpinBox::focusOutEvent(e);
}

} // namespace fk
