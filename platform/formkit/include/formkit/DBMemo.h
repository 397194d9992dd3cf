#pragma once
// A multi-line data-aware memo with a vertical scroll bar. Line breaks are
// CR LF in the field and in text(); the control shows them as lines. Tab
// moves to the next control; Enter starts a new line.
#include "formkit/DataItem.h"

#include <QPlainTextEdit>

#include <functional>

namespace fk {

class FORMKIT_EXPORT DBMemo : public QPlainTextEdit, public DataItem
{
    Q_OBJECT
    // At most this many GBK bytes (a Chinese character two, a line break
    // two); 0 takes the declared width of a CHAR/VARCHAR field, else none.
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
public:
    explicit DBMemo(QWidget *parent = nullptr);
    ~DBMemo() override;

    int maxLength() const { return m_maxBytes; }
    void setMaxLength(int bytes) { m_maxBytes = std::max(0, bytes); }
    int effectiveMaxLength() const;

    bool isReadOnly() const { return QPlainTextEdit::isReadOnly(); }
    void setReadOnly(bool on);

    // The text with CR LF line breaks, as the field stores it.
    QString text() const;
    // Shows text given with CR LF (or LF) line breaks; not a user change.
    void setText(const QString &crlfText);
    // Size of text() in GBK bytes.
    qsizetype byteLength() const;

    std::function<void(DBMemo *)> onEnter;
    std::function<void(DBMemo *)> onExit; // after the text went into the field
    std::function<void(DBMemo *)> onChange;
    std::function<void(int key, Qt::KeyboardModifiers mods)> onKeyDown;

    void dataToControl(fbd::Field *field) override;
    void controlToData(fbd::Field *field) override;

    // Line-break forms.
    static QString toDisplay(const QString &crlfText);  // CR LF, CR -> LF
    static QString toStored(const QString &displayText); // LF -> CR LF

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void insertFromMimeData(const QMimeData *source) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    // Bytes left for an insertion that replaces the current selection.
    qsizetype roomForInsertion() const;
    QString fitInsertion(const QString &displayText) const;
    void userChanged();

    int m_maxBytes = 0;
    bool m_settingText = false;
    QString m_shownStored;  // the text last shown, as given
    QString m_shownDisplay; // the same with display line breaks
};

} // namespace fk
