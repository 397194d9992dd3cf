#pragma once
// A single-line data-aware edit. Control characters never get in by typing,
// pasting or an input method; what is shown from the field stays as read.
#include "formkit/DataItem.h"

#include <QLineEdit>

#include <functional>

namespace fk {

class ByteLimitValidator;

class FORMKIT_EXPORT DBEdit : public QLineEdit, public DataItem
{
    Q_OBJECT
    // At most this many GBK bytes can be typed or pasted (a Chinese
    // character takes two); 0 takes the declared width of a text field.
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
public:
    explicit DBEdit(QWidget *parent = nullptr);
    ~DBEdit() override;

    int maxLength() const { return m_maxBytes; }
    void setMaxLength(int bytes);
    // The limit in force: maxLength, else the text field's width, else 0
    // (no limit).
    int effectiveMaxLength() const;

    bool isReadOnly() const { return QLineEdit::isReadOnly(); }
    void setReadOnly(bool on);

    // Number display pattern for Float, Double and Numeric fields (see
    // NumberFormat.h); empty shows the field's own form. Set by the
    // window's FormatDBEdit.
    void setNumberFormat(const QString &pattern);
    QString numberFormat() const { return m_numberFormat; }

    // Events.
    // Every change of the text, also when data is shown.
    std::function<void(DBEdit *)> onChange;
    // A typed character, before it is inserted: set it to QChar(0) to
    // discard it, or to another character to insert that one. Every
    // character an input method commits passes here too; pasted text does
    // not.
    std::function<void(QChar &ch)> onKeyPress;
    // Key-down, before the edit's own handling; the key is not consumed.
    std::function<void(int key, Qt::KeyboardModifiers mods)> onKeyDown;
    // The control gets the focus.
    std::function<void(DBEdit *)> onEnter;
    // The control is left, after it has written its text to the field.
    std::function<void(DBEdit *)> onExit;

    void dataToControl(fbd::Field *field) override;
    void controlToData(fbd::Field *field) override;

    // Byte limit arithmetic shared by the text controls: `after` is
    // `before` with one run of characters replaced; keeps of the inserted
    // run what fits into limit bytes. Returns the new text and sets cursor
    // after what was kept.
    // Text that can be a number: digits, one leading sign, one decimal
    // point when decimals are allowed; partial accepts what is on the way
    // to a number ("", "-", ".").
    static bool isNumberText(const QString &text, bool decimals, bool partial);

    static QString limitInsertion(const QString &before, const QString &after, qsizetype limit,
                                  int &cursor);
    // Removes the control characters (NUL, BEL, TAB, line breaks, ...) that
    // typing, pasting or an input method would put into a one-line field:
    // those of the run `input` has new against `before`. Moves pos with the
    // text; returns whether any was removed.
    static bool dropControlCharacters(const QString &before, QString &input, int &pos);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    void userEdited();

    ByteLimitValidator *m_validator;
    int m_maxBytes = 0;
    QString m_numberFormat;
    QString m_shown; // the text as last accepted
};

} // namespace fk
