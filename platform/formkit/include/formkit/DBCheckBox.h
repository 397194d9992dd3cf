#pragma once
// A data-aware check box with values: ticking stores ValueChecked into the
// field, clearing stores ValueUnchecked. The box shows ticked when the
// field holds ValueChecked (or one of its ';'-separated alternatives),
// cleared otherwise (also for null).
#include "formkit/DataItem.h"

#include <QCheckBox>

#include <functional>

namespace fk {

class FORMKIT_EXPORT DBCheckBox : public QCheckBox, public DataItem
{
    Q_OBJECT
    Q_PROPERTY(QString ValueChecked READ valueChecked WRITE setValueChecked)
    Q_PROPERTY(QString ValueUnchecked READ valueUnchecked WRITE setValueUnchecked)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
public:
    explicit DBCheckBox(QWidget *parent = nullptr);
    explicit DBCheckBox(const QString &text, QWidget *parent = nullptr);
    ~DBCheckBox() override;

    QString valueChecked() const { return m_checked; }
    void setValueChecked(const QString &v);
    QString valueUnchecked() const { return m_unchecked; }
    void setValueUnchecked(const QString &v);

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool on);

    std::function<void(DBCheckBox *)> onClick;

    void dataToControl(fbd::Field *field) override;
    void controlToData(fbd::Field *field) override;

    // Whether the stored value v matches one of the ';'-separated values
    // (numbers compare by value, text without regard to case and trailing
    // blanks).
    static bool matches(const QString &values, const QString &stored, bool numeric);

protected:
    void nextCheckState() override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    QString m_checked = QStringLiteral("1");
    QString m_unchecked = QStringLiteral("0");
    bool m_readOnly = false;
};

} // namespace fk
