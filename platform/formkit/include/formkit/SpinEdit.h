#pragma once
// An integer spin edit: up and down buttons and arrow keys step the value,
// typing takes digits up to MaxLength characters. value() is the number in
// the text, MinValue when the text holds none (an empty edit gives 0 with
// the default MinValue); leaving the edit clamps the text to the range.
// The wheel steps the value only while the edit has the focus.
#include "formkit/Export.h"

#include <QAbstractSpinBox>

namespace fk {

class FORMKIT_EXPORT SpinEdit : public QAbstractSpinBox
{
    Q_OBJECT
    Q_PROPERTY(int Value READ value WRITE setValue NOTIFY valueChanged USER true)
    Q_PROPERTY(int MaxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int MinValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int MaxLength READ maxLength WRITE setMaxLength)
    Q_PROPERTY(int Increment READ increment WRITE setIncrement)
    // The names under which accessibility clients (screen readers) read and
    // set the value and its range, as they do for Qt's own spin boxes.
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int minimum READ minValue)
    Q_PROPERTY(int maximum READ maxValue)
public:
    explicit SpinEdit(QWidget *parent = nullptr);

    int value() const;
    void setValue(int v);
    int maxValue() const { return m_max; }
    void setMaxValue(int v);
    int minValue() const { return m_min; }
    void setMinValue(int v);
    // At most this many characters may be typed (0 = no limit).
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int n);
    int increment() const { return m_increment; }
    void setIncrement(int n) { m_increment = n > 0 ? n : 1; }

    QString text() const;
    void setText(const QString &t);

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

signals:
    void valueChanged(int value);

protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent *e) override;
    // Steps only while the edit has the focus (WheelPolicy.h).
    void wheelEvent(QWheelEvent *e) override;

private:
    void clampText();

    int m_min = 0;
    int m_max = 0; // 0 and 0: no bounds, as an unset range
    int m_maxLength = 0;
    int m_increment = 1;
};

} // namespace fk
