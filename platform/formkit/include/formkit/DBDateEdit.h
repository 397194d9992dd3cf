#pragma once
// A data-aware date edit: an input mask made from the process short date
// format (four-digit years, blanks shown as ' '), and a calendar drop-down.
// A complete valid date goes into the field as a QDate when the control is
// left (or the dataset posts); an emptied edit stores null; a partly typed
// or invalid date stays as typed and is not written, so that the window's
// check can report the typed text.
#include "formkit/DataItem.h"

#include <QLineEdit>

#include <functional>

class QCalendarWidget;

namespace fk {

class FORMKIT_EXPORT DBDateEdit : public QLineEdit, public DataItem
{
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
public:
    explicit DBDateEdit(QWidget *parent = nullptr);
    ~DBDateEdit() override;

    // The text as shown, blanks included: "    -  -  " when empty (trimmed
    // "-  -") under "yyyy-MM-dd".
    QString text() const { return displayText(); }
    // Shows text under the mask; not a user change.
    void setText(const QString &t);

    // The date in the edit; invalid when empty, partial or no date.
    QDate date() const;
    // Shows d (null clears); not a user change.
    void setDate(const QDate &d);
    bool isEmpty() const;

    bool isReadOnly() const { return QLineEdit::isReadOnly(); }
    void setReadOnly(bool on);

    // Re-reads the process date format (mask and display); the shown
    // value is kept.
    void applyFormats();

    // The calendar drop-down.
    void showCalendar();
    void hideCalendar();
    bool isCalendarShown() const;
    // The calendar of the drop-down (made on first use).
    QCalendarWidget *calendar();
    // As if the user picked d in the calendar.
    void pickDate(const QDate &d);

    std::function<void(DBDateEdit *)> onEnter;
    std::function<void(DBDateEdit *)> onExit;
    std::function<void(DBDateEdit *)> onChange;
    std::function<void(int key, Qt::KeyboardModifiers mods)> onKeyDown;

    void dataToControl(fbd::Field *field) override;
    void controlToData(fbd::Field *field) override;

protected:
    // Typed or pasted text with a character the mask cannot hold is
    // refused whole; the shown date stays.
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    void userEdited();

    QWidget *m_popup = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QAction *m_button;
    QString m_format;
    bool m_programmatic = false;
};

} // namespace fk
