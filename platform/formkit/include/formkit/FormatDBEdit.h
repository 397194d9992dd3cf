#pragma once
// Number formatting for a window's data edits: a non-visual component
// placed on the window (its parent). While active, every DBEdit of the
// window bound to a Float, Double or Numeric field shows its number in the
// InpressFormat pattern (NumberFormat.h, e.g. "0.00"); an empty pattern
// changes nothing. Inactive, the edits show the fields' own form.
#include "formkit/Export.h"

#include <QObject>
#include <QString>

class QWidget;

namespace fk {

class FORMKIT_EXPORT FormatDBEdit : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString InpressFormat READ inpressFormat WRITE setInpressFormat)
    Q_PROPERTY(bool Active READ isActive WRITE SetActive)
public:
    explicit FormatDBEdit(QWidget *window);
    ~FormatDBEdit() override;

    QString inpressFormat() const { return m_format; }
    void setInpressFormat(const QString &pattern);

    // Applies the format to the window's numeric data edits (true) or
    // takes it off (false). Call again after the window's datasets were
    // (re)opened so that edits created or rebound since are covered.
    void SetActive(bool on);
    bool isActive() const { return m_active; }

private:
    void apply();

    QWidget *m_window;
    QString m_format;
    bool m_active = false;
};

} // namespace fk
