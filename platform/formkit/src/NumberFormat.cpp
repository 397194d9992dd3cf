/*
 * Formats numbers by patterns such as "#,##0.00;(0.00)". A double or a decimal string first
 * becomes a Decimal magnitude with a separate sign, so both share the same rounding and layout.
 * formatPattern then chooses the section, parseSection reads it, and formatSection lays out the
 * digits that roundedDigits returns. Apart from this, asciiNumberCharacters turns full-width input
 * characters into ASCII in place.
 */
#include "formkit/NumberFormat.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <vector>

namespace fk {

namespace {

struct Section
{
    QString prefix, suffix;
    int intZeros = 0;   // '0' before the point
    int decZeros = 0;   // '0' after the point
    int decDigits = 0;  // '0' and '#' after the point
    bool grouping = false;
    bool hasDigits = false;
};

// Walks the pattern through three stages: prefix, number, suffix. For "#,##0.0#" it finds intZeros
// 1, decZeros 1, decDigits 2 and grouping on.
Section parseSection(const QString &p)
{
    Section s;
    bool inNumber = false, afterNumber = false, afterPoint = false;
    QChar quote;
    for (int i = 0; i < p.size(); ++i) {
        const QChar c = p.at(i);
        // Inside quotes everything is literal, pattern characters too, until the same quote
        // character returns.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                (afterNumber ? s.suffix : s.prefix) += c;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // A quoted text after the first number character ends the number; later '0' or '#'
            // then belong to the suffix.
            if (inNumber)
                afterNumber = true;
            quote = c;
            continue;
        }
        const bool digit = c == QLatin1Char('0') || c == QLatin1Char('#');
        const bool numberChar = digit || c == QLatin1Char('.') || c == QLatin1Char(',');
        if (numberChar && !afterNumber) {
            inNumber = true;
            s.hasDigits = s.hasDigits || digit;
            if (c == QLatin1Char('.'))
                afterPoint = true;
            else if (c == QLatin1Char(','))
                s.grouping = s.grouping || !afterPoint;
            else if (afterPoint) {
                ++s.decDigits;
                if (c == QLatin1Char('0'))
                    s.decZeros = s.decDigits;
            } else if (c == QLatin1Char('0')) {
                ++s.intZeros;
            }
            continue;
        }
        if (inNumber)
            afterNumber = true;
        (afterNumber ? s.suffix : s.prefix) += c;
    }
    return s;
}

// An unsigned decimal number: digit k of the mantissa weighs
// 10^(exponent - k).
struct Decimal
{
    QString mantissa = QStringLiteral("0");
    int exponent = 0;
};

// The shortest decimal form of |v| (so 12.345 stays 12.345, as written).
Decimal decimalOf(double v)
{
    // The exponent form gives both parts at once: 12.345 becomes "1.2345e+01", hence mantissa
    // "12345" and exponent 1.
    const QString e = QString::number(std::fabs(v), 'e', QLocale::FloatingPointShortest);
    const int ePos = e.indexOf(QLatin1Char('e'));
    Decimal d;
    d.mantissa = e.left(ePos);
    d.mantissa.remove(QLatin1Char('.'));
    d.exponent = e.mid(ePos + 1).toInt();
    return d;
}

// Plain decimal text ("-12345678901234.56") as it stands, without a double
// in between; false when it is not of that form.
bool decimalOf(const QString &text, Decimal &d, bool &negative)
{
    QString s = text.trimmed();
    negative = s.startsWith(QLatin1Char('-'));
    if (negative || s.startsWith(QLatin1Char('+')))
        s.remove(0, 1);
    const int dot = s.indexOf(QLatin1Char('.'));
    QString intPart = dot >= 0 ? s.left(dot) : s;
    const QString decPart = dot >= 0 ? s.mid(dot + 1) : QString();
    // ".5" and "5." are accepted, but a lone point or sign has no digits and is refused.
    if (intPart.isEmpty() && decPart.isEmpty())
        return false;
    for (const QString &part : {intPart, decPart})
        for (QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
    QString digits = intPart + decPart;
    int exponent = int(intPart.size()) - 1;
    int lead = 0;
    while (lead < digits.size() && digits.at(lead) == QLatin1Char('0'))
        ++lead;
    // All digits are zero: the sign is dropped, so "-0.00" counts as plain zero.
    if (lead == digits.size()) {
        d = Decimal();
        negative = false;
        return true;
    }
    // Dropping leading zeros lowers the exponent by as many places: "0.05" has digits "005" and
    // exponent 0, and becomes mantissa "5" with exponent -2.
    d.mantissa = digits.mid(lead);
    d.exponent = exponent - lead;
    return true;
}

// The digits of the number with `decimals` places, rounded half away from
// zero.
QString roundedDigits(const Decimal &d, int decimals)
{
    const QString &mantissa = d.mantissa;
    const int exponent = d.exponent;
    // Digit k of the mantissa weighs 10^(exponent - k).
    const int top = std::max(exponent, 0);
    std::vector<int> out; // weights 10^top .. 10^-decimals
    auto digitAt = [&](int weight) {
        const int k = exponent - weight;
        // Places outside the mantissa read as 0, which pads short numbers on both sides.
        return k >= 0 && k < mantissa.size() ? mantissa.at(k).digitValue() : 0;
    };
    for (int w = top; w >= -decimals; --w)
        out.push_back(digitAt(w));
    // The first dropped digit alone decides the rounding. 12.345 with two places keeps 1, 2, 3, 4,
    // sees the 5 and gives 12.35.
    if (digitAt(-decimals - 1) >= 5) {
        int i = int(out.size()) - 1;
        for (; i >= 0; --i) {
            if (++out[size_t(i)] < 10)
                break;
            out[size_t(i)] = 0;
        }
        // The carry ran past the first digit: 9.99 with one place turns into 0, 0 and needs a new
        // leading 1 to read 10.0.
        if (i < 0)
            out.insert(out.begin(), 1);
    }
    QString digits;
    const int intCount = int(out.size()) - decimals;
    for (int i = 0; i < int(out.size()); ++i) {
        if (i == intCount)
            digits += QLatin1Char('.');
        digits += QChar(u'0' + out[size_t(i)]);
    }
    // Leading zeros of the integer part (one kept).
    int lead = 0;
    while (lead + 1 < intCount && digits.at(lead) == QLatin1Char('0'))
        ++lead;
    return digits.mid(lead);
}

QString formatSection(const Section &s, const Decimal &v)
{
    const QString digits = roundedDigits(v, s.decDigits);
    QString intPart = digits, decPart;
    const int dot = digits.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        intPart = digits.left(dot);
        decPart = digits.mid(dot + 1);
    }
    // Decimals asked for by '#' vanish when they are trailing zeros: 1.50 under "0.0#" becomes
    // 1.5.
    while (decPart.size() > s.decZeros && decPart.endsWith(QLatin1Char('0')))
        decPart.chop(1);
    // Without a '0' before the point the integer zero is left out, so 0.5 under "#.##" gives ".5".
    if (intPart == QLatin1String("0") && s.intZeros == 0)
        intPart.clear();
    // Padding comes before grouping so that the added zeros are grouped as well: 7 under "0,000"
    // gives "0,007".
    while (intPart.size() < s.intZeros)
        intPart.prepend(QLatin1Char('0'));
    if (s.grouping) {
        // Inserting from the right keeps the remaining positions valid: 1234567 gets commas at 4,
        // then at 1.
        for (int i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, QLatin1Char(','));
    }
    QString out = intPart;
    if (!decPart.isEmpty())
        out += QLatin1Char('.') + decPart;
    // Zero under "#" would otherwise leave no digits at all.
    if (out.isEmpty())
        out = QStringLiteral("0");
    return s.prefix + out + s.suffix;
}

// Uses the first section for values that are not negative and the second for negative ones;
// further sections are ignored.
QString formatPattern(const QString &pattern, const Decimal &value, bool negative)
{
    const int semi = pattern.indexOf(QLatin1Char(';'));
    const Section pos = parseSection(semi >= 0 ? pattern.left(semi) : pattern);
    // A pattern without digit places shows its literal text whatever the value is.
    if (!pos.hasDigits)
        return pos.prefix + pos.suffix;
    if (negative) {
        if (semi >= 0) {
            // The negative section supplies its own sign marks: -5 under "0;(0)" gives "(5)" with
            // no minus added. If it has no digit places, the minus form below is used.
            const Section neg = parseSection(pattern.mid(semi + 1).section(QLatin1Char(';'), 0, 0));
            if (neg.hasDigits)
                return formatSection(neg, value);
        }
        const QString body = formatSection(pos, value);
        // No minus sign for a value that rounds to zero.
        const QString zero = formatSection(pos, Decimal());
        // The minus stands before the prefix. With "0.00", -0.004 gives the same text as zero and
        // stays unsigned.
        return body == zero ? body : QStringLiteral("-") + body;
    }
    return formatSection(pos, value);
}

} // namespace

QString formatFloat(const QString &pattern, double value)
{
    // Infinities and NaN have no decimal digits to lay out, so they bypass the pattern.
    if (pattern.isEmpty() || !std::isfinite(value))
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    return formatPattern(pattern, decimalOf(value), value < 0);
}

QString formatDecimal(const QString &pattern, const QString &decimal)
{
    Decimal d;
    bool negative = false;
    // Text that is not a plain decimal comes back unchanged, untrimmed.
    if (pattern.isEmpty() || !decimalOf(decimal, d, negative))
        return decimal;
    return formatPattern(pattern, d, negative);
}

// Each character is replaced by exactly one other, so the length and any cursor position stay
// valid. The result tells whether something changed.
bool asciiNumberCharacters(QString &text)
{
    bool replaced = false;
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        char16_t ascii = 0;
        if (u >= 0xFF10 && u <= 0xFF19) // full-width digits
            ascii = char16_t(u'0' + (u - 0xFF10));
        else if (u == 0xFF0D || u == 0x2212) // full-width hyphen-minus, minus sign
            ascii = u'-';
        else if (u == 0xFF0B) // full-width plus
            ascii = u'+';
        else if (u == 0xFF0E || u == 0x3002) // full-width full stop, ideographic full stop
            ascii = u'.';
        else if (u == 0x3000) // ideographic space
            ascii = u' ';
        if (ascii) {
            c = QChar(ascii);
            replaced = true;
        }
    }
    return replaced;
}

} // namespace fk
