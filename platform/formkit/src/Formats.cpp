/*
 * Writes and reads dates by one process-wide set of formats, and derives the format, input mask
 * and empty text of a masked date edit from the same short date format. Nothing derived is kept:
 * each call reads the current settings again, so a change shows in the next result. Parsing takes
 * only the order of the parts from the format; the separators come from their own settings. Input
 * that does not fit gives an invalid QDateTime, not an exception.
 */
#include "formkit/Formats.h"

#include <QLocale>
#include <QRegularExpression>

namespace fk {

DateTimeFormats &processFormats()
{
    static DateTimeFormats formats;
    return formats;
}

QString formatDate(const QDate &d)
{
    if (!d.isValid())
        return QString();
    // The C locale keeps month and day names in English whatever the system language is.
    return QLocale::c().toString(d, processFormats().shortDateFormat);
}

namespace {

// Order of the day, month and year parts in a date format such as
// "yyyy-MM-dd" or "dd/MM/yy"; quoted text is skipped.
QString partOrder(const QString &format)
{
    // "dd/MM/yy" gives "dmy": the first letter of each part sets its place and repeats are passed
    // over.
    QString order;
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        const QChar lc = c.toLower();
        if ((lc == QLatin1Char('y') || lc == QLatin1Char('m') || lc == QLatin1Char('d'))
            && !order.contains(lc))
            order += lc;
    }
    // The parser indexes three places, so a format lacking a part, such as "MM/yyyy", falls back
    // to year, month, day.
    if (order.size() != 3)
        order = QStringLiteral("ymd");
    return order;
}

// Reads an unsigned number at pos, allowing blanks before it.
bool scanNumber(const QString &s, int &pos, int maxDigits, int &value, int &digits)
{
    while (pos < s.size() && s.at(pos) == QLatin1Char(' '))
        ++pos;
    digits = 0;
    value = 0;
    // isDigit also accepts digits of other scripts; the limit of 128 keeps to ASCII, where
    // subtracting '0' gives the value.
    while (pos < s.size() && s.at(pos).isDigit() && s.at(pos).unicode() < 128) {
        // A number that is too long fails as a whole and is not cut: "20245" is no four-digit
        // year.
        if (++digits > maxDigits)
            return false;
        value = value * 10 + (s.at(pos).unicode() - '0');
        ++pos;
    }
    return digits > 0;
}

// Blanks before the character are passed over even when it is not found, so pos may move on a
// false result.
bool scanChar(const QString &s, int &pos, QChar c)
{
    while (pos < s.size() && s.at(pos) == QLatin1Char(' '))
        ++pos;
    if (pos < s.size() && s.at(pos) == c) {
        ++pos;
        return true;
    }
    return false;
}

int expandYear(int year, int digits)
{
    // What counts is the digits typed, not the value: "0024" stays the year 24.
    if (digits > 2)
        return year;
    // Two-digit years fall into the fifty years either side of today.
    const int now = QDate::currentDate().year();
    // The result lies between now - 49 and now + 50. In 2024, "74" gives 2074, while "80" gives
    // 2080, which is past the limit and becomes 1980.
    int y = (now / 100) * 100 + year;
    if (y > now + 50)
        y -= 100;
    else if (y <= now - 50)
        y += 100;
    return y;
}

} // namespace

QDateTime parseDateTime(const QString &text)
{
    const DateTimeFormats &f = processFormats();
    const QString s = text;
    int pos = 0;
    int parts[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    const QString order = partOrder(f.shortDateFormat);
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !scanChar(s, pos, f.dateSeparator))
            return QDateTime();
        const int maxDigits = order.at(i) == QLatin1Char('y') ? 4 : 2;
        if (!scanNumber(s, pos, maxDigits, parts[i], digits[i]))
            return QDateTime();
    }
    int year = 0, month = 0, day = 0;
    for (int i = 0; i < 3; ++i) {
        switch (order.at(i).unicode()) {
        case 'y': year = expandYear(parts[i], digits[i]); break;
        case 'm': month = parts[i]; break;
        default: day = parts[i]; break;
        }
    }
    const QDate date(year, month, day);
    if (!date.isValid() || year < 1)
        return QDateTime();

    // Optional time: hours, minutes, optional seconds and milliseconds.
    QTime time(0, 0);
    // pos stays at the end of the date, so that comparing it with rest shows whether a blank came
    // before the time. Trailing blanks alone leave midnight.
    int rest = pos;
    while (rest < s.size() && s.at(rest) == QLatin1Char(' '))
        ++rest;
    if (rest < s.size()) {
        if (rest == pos)
            return QDateTime(); // no blank between date and time
        int p = rest;
        int h = 0, m = 0, sec = 0, ms = 0, d = 0;
        if (!scanNumber(s, p, 2, h, d) || !scanChar(s, p, f.timeSeparator)
            || !scanNumber(s, p, 2, m, d))
            return QDateTime();
        if (scanChar(s, p, f.timeSeparator)) {
            if (!scanNumber(s, p, 2, sec, d))
                return QDateTime();
            if (p < s.size() && s.at(p) == QLatin1Char('.')) {
                ++p;
                int md = 0;
                if (!scanNumber(s, p, 3, ms, md))
                    return QDateTime();
                // The digits are a decimal fraction: ".5" reads as 5 with one digit and is
                // multiplied by ten twice, to 500 milliseconds.
                while (md++ < 3)
                    ms *= 10;
            }
        }
        while (p < s.size() && s.at(p) == QLatin1Char(' '))
            ++p;
        // Text left over after the time rejects the whole input, the date included.
        if (p != s.size())
            return QDateTime();
        time = QTime(h, m, sec, ms);
        if (!time.isValid())
            return QDateTime();
    }
    return QDateTime(date, time);
}

} // namespace fk

namespace fk {

namespace {

// Both strings are built in the same pass, so that each typed position of the mask lines up with
// the format.
struct EditPattern
{
    QString format; // Qt date format, full-width parts
    QString mask;   // QLineEdit input mask without the blank suffix
};

EditPattern editPattern()
{
    const QString f = processFormats().shortDateFormat;
    EditPattern out;
    bool quoted = false;
    for (int i = 0; i < f.size();) {
        const QChar c = f.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            ++i;
            continue;
        }
        const QChar lc = c.toLower();
        // In Qt's formats a lower-case m means minutes, so only the capital counts as a month
        // here.
        if (!quoted && (lc == QLatin1Char('y') || c == QLatin1Char('M') || c == QLatin1Char('d'))) {
            // The whole run is consumed and written at full width, because the mask has fixed
            // positions: "yyyy/M/d" becomes "yyyy/MM/dd".
            while (i < f.size() && f.at(i) == c)
                ++i;
            if (lc == QLatin1Char('y')) {
                out.format += QStringLiteral("yyyy");
                out.mask += QStringLiteral("0000");
            } else {
                out.format += QString(2, c);
                out.mask += QStringLiteral("00");
            }
            continue;
        }
        // A literal character: kept literal in the date format, escaped in
        // the mask.
        if (c.isLetter())
            out.format += QLatin1Char('\'') + QString(c) + QLatin1Char('\'');
        else
            out.format += c;
        // The backslash keeps a character that has a meaning in input masks, such as 9 or A,
        // literal.
        out.mask += QLatin1Char('\\');
        out.mask += c;
        ++i;
    }
    return out;
}

} // namespace

QString dateEditFormat()
{
    return editPattern().format;
}

QString dateEditMask()
{
    // The character after the semicolon is what QLineEdit shows in positions not yet filled, here
    // a space.
    return editPattern().mask + QStringLiteral("; ");
}

// Gives the text of an edit in which nothing is typed: for "yyyy-MM-dd" four blanks, a dash, two
// blanks, a dash and two blanks.
QString emptyDateEditText()
{
    QString out;
    const QString f = dateEditFormat();
    bool quoted = false;
    for (QChar c : f) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        const QChar lc = c.toLower();
        if (!quoted && (lc == QLatin1Char('y') || lc == QLatin1Char('m') || lc == QLatin1Char('d')))
            out += QLatin1Char(' ');
        else
            out += c;
    }
    return out;
}

} // namespace fk
