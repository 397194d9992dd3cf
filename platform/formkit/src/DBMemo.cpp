/*
 * A multi-line text editor bound to one dataset field and limited by the GBK bytes its stored text
 * takes. Line breaks are a single LF in the editor and CR LF in the record, and lengths are
 * counted in the stored form. A user edit goes from textChanged to userChanged, which starts
 * editing and marks the link modified; the link later calls controlToData to write the text. Keys,
 * input method commits and pasted text are measured by fitInsertion before they reach the
 * document.
 */
#include "formkit/DBMemo.h"

#include "formkit/Guard.h"

#include "fbdata/DataSet.h"
#include "fbdata/Field.h"
#include "fbdata/Gbk.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace fk {

namespace {

// A document's text with its paragraph and line separators as LF.
QString rawText(const QTextDocument *doc)
{
    QString t = doc->toRawText();
    for (QChar &c : t) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    }
    return t;
}

QString selectedRawText(const QTextCursor &cur)
{
    QString t = cur.selectedText();
    for (QChar &c : t) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    }
    return t;
}

// GBK bytes of display text with each LF stored as CR LF.
qsizetype storedBytes(const QString &display)
{
    // An LF is one byte in byteLength, so adding the LF count pays for the CRs: "a\nb" takes 3 + 1
    // = 4 bytes.
    return fbd::gbk::byteLength(display) + display.count(QLatin1Char('\n'));
}

} // namespace

QString DBMemo::toDisplay(const QString &crlfText)
{
    QString t = crlfText;
    // The pairs go first. Replacing single CRs before them would turn every CR LF into two line
    // breaks.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

// Expects LF as the only line break: a CR LF passed in would come out as CR CR LF.
QString DBMemo::toStored(const QString &displayText)
{
    QString t = displayText;
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return t;
}

DBMemo::DBMemo(QWidget *parent) : QPlainTextEdit(parent), DataItem(this)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // textChanged also fires when the program sets the text. A change made while the link loads
    // comes from the record and must not start an edit, but onChange runs either way.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!dataLink()->isLoading())
            userChanged();
        callGuarded(this, onChange, this);
    });
}

DBMemo::~DBMemo() = default;

int DBMemo::effectiveMaxLength() const
{
    return dataLink()->byteLimit(m_maxBytes);
}

void DBMemo::setReadOnly(bool on)
{
    QPlainTextEdit::setReadOnly(on);
    dataLink()->setReadOnly(on);
    applyReadOnlyLook(this, on);
}

QString DBMemo::text() const
{
    // The test is on content, not on a modified mark, so typing a character and deleting it again
    // still gives back the original text.
    const QString shown = rawText(document());
    // Unchanged since it was shown: the text exactly as given, so line
    // breaks of other forms (a lone CR or LF) survive a round trip.
    if (shown == m_shownDisplay)
        return m_shownStored;
    return toStored(shown);
}

void DBMemo::setText(const QString &crlfText)
{
    // Shown, not typed: no edit state, no modified mark.
    m_settingText = true;
    // Both copies are set before setPlainText, because onChange runs inside that call and may ask
    // for text().
    m_shownStored = crlfText;
    m_shownDisplay = toDisplay(crlfText);
    setPlainText(m_shownDisplay);
    m_settingText = false;
}

qsizetype DBMemo::byteLength() const
{
    return storedBytes(rawText(document()));
}

void DBMemo::dataToControl(fbd::Field *f)
{
    const QString t = (f && !f->isNull()) ? f->asString() : QString();
    const QString display = toDisplay(t);
    m_shownStored = t;
    m_shownDisplay = display;
    // setPlainText resets the cursor and the undo history, so an equal text is left alone. The
    // stored copy is updated regardless, since different line breaks can share one display form.
    if (display != rawText(document()))
        setPlainText(display);
    markUndecoded(this, f && f->hasUndecodedBytes());
}

void DBMemo::controlToData(fbd::Field *f)
{
    dataLink()->writeText(f, text());
}

void DBMemo::userChanged()
{
    DataLink *link = dataLink();
    if (!link->isBound() || m_settingText)
        return;
    // When the record refuses the edit, the reload puts the field's text back over what was typed.
    if (!link->startEdit()) {
        guarded(this, [link] { link->reload(); });
        return;
    }
    link->setModified(true);
}

// Bytes still free in stored form; -1 means there is no limit, 0 that the memo is full.
qsizetype DBMemo::roomForInsertion() const
{
    const int limit = effectiveMaxLength();
    if (limit <= 0)
        return -1;
    // An insertion replaces the selection, so its bytes count as free. With a limit of 20, 18 used
    // and 5 selected, the room is 20 - 13 = 7.
    const qsizetype used = byteLength() - storedBytes(selectedRawText(textCursor()));
    return std::max<qsizetype>(0, limit - used);
}

QString DBMemo::fitInsertion(const QString &displayText) const
{
    const qsizetype room = roomForInsertion();
    if (room < 0)
        return displayText;
    // Each character takes a byte at least: look at no more than room + 1
    // characters, however much was pasted.
    QString stored = toStored(displayText.left(room + 1));
    // With room 3, "ab\nc" is stored as "ab\r\nc" and cut to "ab\r"; the CR is dropped and "ab" is
    // returned.
    QString kept = fbd::gbk::truncateToBytes(stored, room);
    if (kept.endsWith(QLatin1Char('\r')))
        kept.chop(1); // half a line break
    // left() counts UTF-16 units and can end between the halves of a surrogate pair; a high half
    // alone is no character.
    if (!kept.isEmpty() && kept.back().isHighSurrogate())
        kept.chop(1);
    return toDisplay(kept);
}

void DBMemo::keyPressEvent(QKeyEvent *e)
{
    callGuarded(this, onKeyDown, e->key(), e->modifiers());
    if (!isReadOnly() && effectiveMaxLength() > 0) {
        QString incoming;
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            incoming = QStringLiteral("\n");
        else if (!e->text().isEmpty() && e->text().at(0).isPrint())
            incoming = e->text();
        // A line break needs two bytes: with one byte left, Enter is dropped while an ASCII letter
        // still goes in.
        if (!incoming.isEmpty() && fitInsertion(incoming) != incoming) {
            e->accept(); // full: the key is dropped
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(e);
}

void DBMemo::inputMethodEvent(QInputMethodEvent *e)
{
    if (!isReadOnly() && effectiveMaxLength() > 0 && !e->commitString().isEmpty()) {
        const QString fitted = fitInsertion(toDisplay(e->commitString()));
        if (fitted != e->commitString()) {
            // The copy keeps the preedit text, attributes and replacement range, so only the
            // committed text differs.
            QInputMethodEvent cut(e->preeditString(), e->attributes());
            cut.setCommitString(fitted, e->replacementStart(), e->replacementLength());
            QPlainTextEdit::inputMethodEvent(&cut);
            e->setAccepted(cut.isAccepted());
            return;
        }
    }
    QPlainTextEdit::inputMethodEvent(e);
}

void DBMemo::insertFromMimeData(const QMimeData *source)
{
    if (isReadOnly() || !source || !source->hasText())
        return;
    const QString fitted = fitInsertion(toDisplay(source->text()));
    // Inserting an empty text would still delete the selection, so nothing is done when nothing
    // fits.
    if (fitted.isEmpty())
        return;
    textCursor().insertText(fitted);
    ensureCursorVisible();
}

void DBMemo::focusInEvent(QFocusEvent *e)
{
    QPlainTextEdit::focusInEvent(e);
    reportEnter(this, e, onEnter);
}

void DBMemo::focusOutEvent(QFocusEvent *e)
{
    QPlainTextEdit::focusOutEvent(e);
    reportExit(this, e, onExit);
}

} // namespace fk
