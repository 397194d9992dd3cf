/*
 * Binds a masked date edit with a drop-down calendar to one dataset field. Loading runs
 * dataToControl() into setDate(); typing reaches userEdited(), which starts an edit and marks the
 * link modified, and controlToData() stores the date once it is complete. A calendar pick goes
 * through pickDate(), which writes back at once. The mask and m_format must change together, which
 * applyFormats() sees to, and keys and input-method text are checked before QLineEdit can act on
 * them.
 */
#include "formkit/DBDateEdit.h"

#include "formkit/IconCache.h"

#include "formkit/Formats.h"
#include "formkit/Guard.h"

#include "fbdata/DataSet.h"
#include "fbdata/Field.h"

#include <QAction>
#include <QCalendarWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace fk {

namespace {

QIcon calendarIcon()
{
    QPixmap pm(28, 28);
    // With a ratio of 2 the 28 by 28 pixels are painted as 14 by 14 units, which the coordinates
    // below use.
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(50, 70, 110);
    p.setPen(QPen(ink, 1.2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(1.5, 2.5, 11, 10), 1.2, 1.2);
    p.fillRect(QRectF(1.5, 2.5, 11, 3), ink);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // Two rows of three day marks, at x 3.3, 6.3 and 9.3 and at y 7 and 9.6.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            p.drawRect(QRectF(3.3 + c * 3, 7 + r * 2.6, 1.6, 1.6));
    return QIcon(pm);
}

// Whether every character of `text` is one the date mask can hold: a digit,
// a blank or one of the format's separators. The mask drops any other
// character, but only after the selection it would replace is gone, so a
// letter typed or pasted over a date would silently empty it.
bool fitsDateMask(const QString &text)
{
    const QString literals = emptyDateEditText();
    for (QChar c : text)
        if (!c.isDigit() && !literals.contains(c))
            return false;
    return true;
}

} // namespace

DBDateEdit::DBDateEdit(QWidget *parent) : QLineEdit(parent), DataItem(this)
{
    m_button = addAction(cachedIcon(QStringLiteral("dateedit:calendar"), calendarIcon), QLineEdit::TrailingPosition);
    m_button->setObjectName(QStringLiteral("calendarButton"));
    // The button's name for screen readers and its tooltip (F4 opens it too).
    m_button->setText(QStringLiteral("日历"));
    m_button->setToolTip(QStringLiteral("日历 (F4)"));
    connect(m_button, &QAction::triggered, this, [this] {
        if (isCalendarShown())
            hideCalendar();
        else
            showCalendar();
    });

    connect(this, &QLineEdit::textChanged, this, [this] { callGuarded(this, onChange, this); });
    connect(this, &QLineEdit::textEdited, this, [this] { userEdited(); });
    applyFormats();
}

DBDateEdit::~DBDateEdit() = default;

// Made at the first drop-down: a window has several date edits and a
// calendar is one of the heavier widgets.
QCalendarWidget *DBDateEdit::calendar()
{
    if (m_calendar)
        return m_calendar;
    m_popup = new QWidget(this, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("calendarPopup"));
    // The click that closes the popup must not be replayed to the widget below: on the calendar
    // button it would open the calendar again at once.
    m_popup->setAttribute(Qt::WA_NoMouseReplay);
    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(1, 1, 1, 1);
    m_calendar = new QCalendarWidget(m_popup);
    m_calendar->setObjectName(QStringLiteral("calendar"));
    m_calendar->setGridVisible(true);
    m_calendar->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    m_calendar->setFirstDayOfWeek(Qt::Sunday);
    layout->addWidget(m_calendar);
    connect(m_calendar, &QCalendarWidget::activated, this, &DBDateEdit::pickDate);
    connect(m_calendar, &QCalendarWidget::clicked, this, &DBDateEdit::pickDate);
    return m_calendar;
}

void DBDateEdit::applyFormats()
{
    // The date, the empty state and the raw text are all read before setInputMask(), which
    // rebuilds the text. A valid date is then written in the new format, while a partly typed one
    // is put back as it was and fitted to the new mask.
    const QDate shown = date();
    const bool wasEmpty = isEmpty();
    const QString typed = displayText();
    m_format = dateEditFormat();
    m_programmatic = true;
    setInputMask(dateEditMask());
    if (shown.isValid())
        QLineEdit::setText(QLocale::c().toString(shown, m_format));
    else if (wasEmpty)
        QLineEdit::setText(QString());
    else
        QLineEdit::setText(typed);
    m_programmatic = false;
}

void DBDateEdit::setText(const QString &t)
{
    m_programmatic = true;
    QLineEdit::setText(t);
    m_programmatic = false;
}

QDate DBDateEdit::date() const
{
    // Partly typed text does not parse and gives an invalid QDate, so callers must test isValid().
    const QDateTime dt = parseDateTime(displayText());
    return dt.isValid() ? dt.date() : QDate();
}

void DBDateEdit::setDate(const QDate &d)
{
    // The C locale keeps the digits ASCII whatever the system language; an invalid date empties
    // the edit.
    setText(d.isValid() ? QLocale::c().toString(d, m_format) : QString());
}

bool DBDateEdit::isEmpty() const
{
    // Under an input mask the shown text keeps its separators even when nothing is typed, so it is
    // compared with the empty pattern and not only with blank text.
    return displayText().trimmed() == emptyDateEditText().trimmed() || displayText().trimmed().isEmpty();
}

void DBDateEdit::setReadOnly(bool on)
{
    QLineEdit::setReadOnly(on);
    m_button->setEnabled(!on);
    dataLink()->setReadOnly(on);
    applyReadOnlyLook(this, on);
}

void DBDateEdit::dataToControl(fbd::Field *f)
{
    // The mask has to be renewed before setDate() below, which formats with m_format.
    if (dateEditFormat() != m_format)
        applyFormats(); // the process format changed since the last showing
    QDate d;
    if (f && !f->isNull())
        d = f->kind() == fbd::FieldKind::Timestamp ? f->asDateTime().date() : f->asDate();
    setDate(d);
}

void DBDateEdit::controlToData(fbd::Field *f)
{
    // Emptiness is tested before parsing, because an empty edit would fail to parse as well and
    // would then be left pending instead of clearing the field.
    if (isEmpty()) {
        f->clear();
        dataLink()->setModified(false);
        return;
    }
    const QDateTime dt = parseDateTime(displayText());
    if (!dt.isValid())
        return; // partly typed: kept as typed, still pending
    f->setDate(dt.date());
    dataLink()->setModified(false);
}

void DBDateEdit::userEdited()
{
    DataLink *link = dataLink();
    if (m_programmatic || !link->isBound() || link->isLoading())
        return;
    // Without an edit on the dataset the typed text has nowhere to go, so the link is reloaded in
    // its place.
    if (!link->startEdit()) {
        guarded(this, [link] { link->reload(); });
        return;
    }
    link->setModified(true);
}

void DBDateEdit::showCalendar()
{
    if (isCalendarShown() || isReadOnly())
        return;
    const QDate d = date();
    // calendar() creates m_popup on first use, so it must be called before the lines that use the
    // popup.
    calendar()->setSelectedDate(d.isValid() ? d : QDate::currentDate());
    m_popup->adjustSize();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (QScreen *s = screen()) {
        const QRect avail = s->availableGeometry();
        const QSize sz = m_popup->sizeHint();
        // Too low for the screen, the popup goes above the edit. With the edit's top at 1040, its
        // height 24 and the available bottom at 1079, a popup 200 high would end at 1264, so it
        // starts at 840.
        if (at.y() + sz.height() > avail.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - sz.height());
        if (at.x() + sz.width() > avail.right())
            at.setX(std::max(avail.left(), avail.right() - sz.width()));
    }
    m_popup->move(at);
    // Announced as the calendar of this date's field.
    m_calendar->setAccessibleName(accessibleName());
    m_popup->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void DBDateEdit::hideCalendar()
{
    if (m_popup)
        m_popup->hide();
}

bool DBDateEdit::isCalendarShown() const
{
    return m_popup && m_popup->isVisible();
}

void DBDateEdit::pickDate(const QDate &d)
{
    hideCalendar();
    if (!d.isValid() || isReadOnly())
        return;
    DataLink *link = dataLink();
    // The edit is started before the text changes, so a refused pick never shows its date. An
    // unbound edit skips this and only shows the date.
    if (link->isBound() && !link->startEdit()) {
        guarded(this, [link] { link->reload(); });
        return;
    }
    setDate(d);
    if (link->isBound()) {
        // setDate() counts as a change by code and does not reach userEdited(), so the link is
        // marked here before the write-back.
        link->setModified(true);
        link->writeBackGuarded();
    }
    setFocus(Qt::PopupFocusReason);
}

void DBDateEdit::keyPressEvent(QKeyEvent *e)
{
    callGuarded(this, onKeyDown, e->key(), e->modifiers());
    const bool altDown = (e->modifiers() & Qt::AltModifier) && e->key() == Qt::Key_Down;
    // The key is consumed in a read-only edit too, where showCalendar() does nothing.
    if (e->key() == Qt::Key_F4 || altDown) {
        showCalendar();
        e->accept();
        return;
    }
    if (!isReadOnly()) {
        QString incoming;
        // Paste is tested first because its key event need not carry printable text. Backspace,
        // Delete and the arrows leave `incoming` empty and pass on.
        if (e->matches(QKeySequence::Paste))
            incoming = QGuiApplication::clipboard()->text();
        else if (!e->text().isEmpty() && e->text().at(0).isPrint())
            incoming = e->text();
        if (!incoming.isEmpty() && !fitsDateMask(incoming)) {
            e->accept(); // refused whole: the shown date stays
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void DBDateEdit::inputMethodEvent(QInputMethodEvent *e)
{
    // Text committed by an input method does not come through keyPressEvent(), so it needs the
    // same test. A composition still in progress has no commit string and passes.
    if (!isReadOnly() && !e->commitString().isEmpty() && !fitsDateMask(e->commitString())) {
        e->accept();
        return;
    }
    QLineEdit::inputMethodEvent(e);
}

void DBDateEdit::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    reportEnter(this, e, onEnter);
}

void DBDateEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    reportExit(this, e, onExit);
}

} // namespace fk
