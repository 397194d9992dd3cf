#pragma once
// A data-aware editable combo box: a fixed list of items to choose from,
// free typing allowed, bound to a text field (byte limit as DBEdit).
// Choosing the item the field holds already changes nothing; the wheel
// changes the item only while the combo has the focus (WheelPolicy.h).
#include "formkit/DataItem.h"

#include <QComboBox>

#include <functional>

namespace fk {

class FORMKIT_EXPORT DBComboBox : public QComboBox, public DataItem
{
    Q_OBJECT
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
public:
    explicit DBComboBox(QWidget *parent = nullptr);
    ~DBComboBox() override;

    // Replaces the fixed list (the shown text stays).
    void setItems(const QStringList &items);

    QString text() const { return currentText(); }
    // Shows text; not a user change.
    void setText(const QString &t);

    int maxLength() const { return m_maxBytes; }
    void setMaxLength(int bytes) { m_maxBytes = std::max(0, bytes); }
    int effectiveMaxLength() const;

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool on);

    std::function<void(DBComboBox *)> onChange;
    std::function<void(DBComboBox *)> onEnter;
    std::function<void(DBComboBox *)> onExit;
    std::function<void(int key, Qt::KeyboardModifiers mods)> onKeyDown;

    // Opens the list (not while read-only).
    void showPopup() override;

    void dataToControl(fbd::Field *field) override;
    void controlToData(fbd::Field *field) override;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;

private:
    void userChanged();

    int m_maxBytes = 0;
    bool m_readOnly = false;
    bool m_programmatic = false;
    QString m_shown;
};

} // namespace fk
