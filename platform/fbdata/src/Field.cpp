/*
 * Reads, formats and writes one column of a DataSet. A Field keeps its definition and index but
 * not the data: it asks its owner for values, so the owner must outlive it. Numeric columns travel
 * as a qint64 scaled by 10^scale; value() and asFloat() divide that into a double, while
 * asString() works on the integer and stays exact. Writing runs from setValue() through convert(),
 * which yields the stored form, to the owner's storeValue(). A value that cannot be converted or
 * does not fit is thrown as an Error with the bad-value flag set.
 */
#include "fbdata/Field.h"

#include "fbdata/DataSet.h"
#include "fbdata/Error.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace fbd {

namespace {

// Exact integer power; n of zero or less gives 1. Callers must keep n at 18 or less, since 10^19
// overflows qint64.
qint64 pow10(int n)
{
    qint64 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

// An invalid variant and a typed null both count as null; an empty string does not.
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Malformed and TooLarge are kept apart because parsedOrThrow() turns them into different errors.
enum class Parsed { Ok, Malformed, TooLarge };

// Parses decimal text, with an optional exponent ("1.5e3"), exactly into an
// integer scaled by 10^scale, rounding half away from zero after the
// scale's last digit. A value with more than precision - scale integer
// digits (after rounding) does not fit the column: TooLarge.
Parsed parseDecimal(const QString &text, int scale, int precision, qint64 &out)
{
    const QString s = text.trimmed();
    qsizetype i = 0;
    bool neg = false;
    if (i < s.size() && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+'))) {
        neg = s.at(i) == QLatin1Char('-');
        ++i;
    }
    // Digits are collected without the point, and intDigits remembers where it stood. The test
    // against 0x80 is needed because isDigit() also accepts the digits of other scripts.
    QString digits;
    qsizetype intDigits = 0;
    for (; i < s.size() && s.at(i).isDigit() && s.at(i).unicode() < 0x80; ++i, ++intDigits)
        digits += s.at(i);
    bool any = intDigits > 0;
    if (i < s.size() && s.at(i) == QLatin1Char('.')) {
        ++i;
        for (; i < s.size() && s.at(i).isDigit() && s.at(i).unicode() < 0x80; ++i) {
            digits += s.at(i);
            any = true;
        }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
    if (!any)
        return Parsed::Malformed;
    qint64 exponent = 0;
    if (i < s.size() && (s.at(i) == QLatin1Char('e') || s.at(i) == QLatin1Char('E'))) {
        ++i;
        bool expNeg = false;
        if (i < s.size() && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+'))) {
            expNeg = s.at(i) == QLatin1Char('-');
            ++i;
        }
        bool expAny = false;
        for (; i < s.size() && s.at(i).isDigit() && s.at(i).unicode() < 0x80; ++i) {
            expAny = true;
            if (exponent < 1000000) // beyond every column's range either way
                exponent = exponent * 10 + s.at(i).digitValue();
        }
        if (!expAny)
            return Parsed::Malformed;
        if (expNeg)
            exponent = -exponent;
    }
    if (i != s.size())
        return Parsed::Malformed;
    // The value is 0.digits * 10^point.
    qint64 point = intDigits + exponent;
    // Leading zeros must not count as integer digits, so each one dropped moves the point left:
    // "007.5" starts as 0075 with point 3 and becomes 75 with point 1.
    qsizetype lead = 0;
    while (lead < digits.size() && digits.at(lead) == QLatin1Char('0')) {
        ++lead;
        --point;
    }
    digits = digits.mid(lead);
    // Only zeros were given, so the exponent no longer matters: "0e99" is zero, not TooLarge.
    if (digits.isEmpty()) {
        out = 0;
        return Parsed::Ok;
    }
    // Any 18-digit number fits qint64. With the point test below, keep never exceeds precision, so
    // the digit loop cannot overflow v.
    precision = qBound(1, precision, 18);
    if (point > precision - scale)
        return Parsed::TooLarge;
    // Digits down to the scale's last place, then the rounding digit.
    const qint64 keep = point + scale;
    // "12.345" at scale 2 has point 2 and keep 4, so v becomes 1234 and the next digit, 5, rounds
    // it to 1235. Places past the last digit are filled with zeros: "1.5e3" at scale 0 gives 1500.
    qint64 v = 0;
    for (qint64 k = 0; k < keep; ++k)
        v = v * 10 + (k < digits.size() ? digits.at(k).digitValue() : 0);
    // A negative keep means that even the rounding place lies before the first significant digit,
    // so the result is 0. At scale 2, 0.0005 has keep -1 and gives 0, while 0.005 has keep 0 and
    // rounds up to 1.
    const int roundDigit = keep >= 0 && keep < digits.size() ? digits.at(keep).digitValue() : 0;
    if (roundDigit >= 5)
        ++v;
    // Rounding can add a digit, so the size is tested again: 99.995 at scale 2 and precision 4
    // passes the point test, but 9999 then rounds to 10000.
    if (v >= pow10(precision))
        return Parsed::TooLarge;
    out = neg ? -v : v;
    return Parsed::Ok;
}

QString formatDecimal(qint64 v, int scale)
{
    if (scale <= 0)
        return QString::number(v);
    const bool neg = v < 0;
    // The smallest qint64 has no positive counterpart, so 1 is added before negating and given
    // back in unsigned arithmetic.
    const quint64 a = neg ? quint64(-(v + 1)) + 1 : quint64(v);
    const quint64 p = quint64(pow10(scale));
    // The remainder loses its leading zeros and a quotient of 0 loses the sign, so both are
    // restored by hand: -5 at scale 2 gives "-0.05".
    QString frac = QString::number(a % p).rightJustified(scale, QLatin1Char('0'));
    return (neg ? QStringLiteral("-") : QString()) + QString::number(a / p) + QLatin1Char('.') + frac;
}

// Fifteen significant digits hide binary noise, so 0.1 + 0.2 shows as 0.3.
QString formatDouble(double d)
{
    return QString::number(d, 'g', 15);
}

Error conversionError(const Field &f, const QVariant &v, const char *what)
{
    Error e(QStringLiteral("“%1”不是有效的%2 (field %3)").arg(v.toString(), QString::fromUtf8(what), f.name()));
    e.setBadValue(true);
    return e;
}

Error rangeError(const Field &f, const QVariant &v)
{
    const QString range = f.kind() == FieldKind::Numeric
                              ? QStringLiteral("at most %1 digits, %2 after the point").arg(f.precision()).arg(f.scale())
                              : f.isFloatingOrDecimal() ? QStringLiteral("beyond the range of a floating-point number")
                                                        : QStringLiteral("beyond the range of the column's whole numbers");
    Error e(QStringLiteral("“%1”超出了允许的范围 (field %2: %3)").arg(v.toString(), f.name(), range));
    e.setBadValue(true);
    return e;
}

// The scaled integer of decimal text, or the field's error for it.
qint64 parsedOrThrow(const Field &f, const QString &text, int scale, int precision, const QVariant &v, const char *what)
{
    qint64 r = 0;
    // The errors quote v, the value as the caller gave it; text may be a decimal form made from
    // it.
    switch (parseDecimal(text, scale, precision, r)) {
    case Parsed::Ok:
        break;
    case Parsed::Malformed:
        throw conversionError(f, v, what);
    case Parsed::TooLarge:
        throw rangeError(f, v);
    }
    return r;
}

// Whole numbers beyond what the column's storage holds are refused.
void checkIntegerRange(const Field &f, qint64 r, const QVariant &v)
{
    // A limit of 0 means there is nothing narrower to check, as for BigInt, which uses all of
    // qint64. The lower bound reaches one further than the upper: -32768 for SmallInt.
    const qint64 limit = f.kind() == FieldKind::SmallInt ? 32767 : f.kind() == FieldKind::Integer ? 2147483647 : 0;
    if (limit && (r > limit || r < -limit - 1))
        throw rangeError(f, v);
}

} // namespace

Field::Field(DataSet *owner, int index, FieldDef def) : m_owner(owner), m_index(index), m_def(std::move(def)) {}

bool Field::isText() const
{
    return m_def.kind == FieldKind::String || m_def.kind == FieldKind::Memo;
}

bool Field::isNumeric() const
{
    switch (m_def.kind) {
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::BigInt:
    case FieldKind::Float:
    case FieldKind::Double:
    case FieldKind::Numeric:
        return true;
    default:
        return false;
    }
}

bool Field::isFloatingOrDecimal() const
{
    return m_def.kind == FieldKind::Float || m_def.kind == FieldKind::Double || m_def.kind == FieldKind::Numeric;
}

bool Field::isChanged() const
{
    return m_owner->currentChanged(m_index);
}

// Raw bytes describe the value only as it was read, so a changed field reports none even if the
// owner still holds them.
bool Field::hasUndecodedBytes() const
{
    return !m_owner->currentRawBytes(m_index).isEmpty() && !isChanged();
}

QByteArray Field::blobId() const
{
    return m_owner->currentBlobId(m_index);
}

QByteArray Field::bytesAsRead() const
{
    return hasUndecodedBytes() ? m_owner->currentRawBytes(m_index) : QByteArray();
}

int Field::precision() const
{
    if (m_def.kind != FieldKind::Numeric)
        return 0;
    // A negative m_precision means not determined yet. The owner is asked once and the answer is
    // cached; if it has no declared precision, the storage size decides, so a 4-byte column gets 9
    // digits.
    if (m_precision < 0) {
        int p = m_owner->declaredPrecision(*this);
        if (p <= 0) // what the storage holds: 2, 4 or 8 bytes
            p = m_def.size <= 2 ? 4 : m_def.size <= 4 ? 9 : 18;
        m_precision = qBound(1, p, 18);
    }
    return m_precision;
}

bool Field::isNull() const
{
    // The qualified name reaches the free helper; a plain isNull would find this member instead.
    return fbd::isNull(m_owner->currentValue(m_index));
}

// A Numeric comes back as a double, so 1235 at scale 2 reads as 12.35 with a double's accuracy.
// Use asString() where the exact decimal matters.
QVariant Field::value() const
{
    const QVariant v = m_owner->currentValue(m_index);
    if (m_def.kind == FieldKind::Numeric && !fbd::isNull(v))
        return double(v.toLongLong()) / double(pow10(m_def.scale));
    return v;
}

QVariant Field::oldValue() const
{
    const QVariant v = m_owner->currentOldValue(m_index);
    if (m_def.kind == FieldKind::Numeric && !fbd::isNull(v))
        return double(v.toLongLong()) / double(pow10(m_def.scale));
    return v;
}

// Expects the stored form, which for Numeric is the scaled integer. Passing the result of value()
// would truncate it and place the point wrongly.
QString Field::format(const QVariant &v) const
{
    if (fbd::isNull(v))
        return QString();
    switch (m_def.kind) {
    case FieldKind::Numeric:
        return formatDecimal(v.toLongLong(), m_def.scale);
    case FieldKind::Float:
    case FieldKind::Double:
        return formatDouble(v.toDouble());
    case FieldKind::Date:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case FieldKind::Time:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case FieldKind::Timestamp: {
        const QDateTime dt = v.toDateTime();
        // Midnight is shown as a date alone, so a timestamp at exactly 00:00:00 looks the same as
        // a plain date.
        return dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("yyyy-MM-dd"))
                                        : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case FieldKind::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldKind::Blob:
        // Latin-1 maps each byte to one character, so no byte is lost or merged.
        return QString::fromLatin1(v.toByteArray());
    default:
        return v.toString();
    }
}

QString Field::asString() const
{
    return format(m_owner->currentValue(m_index));
}

qint64 Field::asInteger() const
{
    const QVariant v = m_owner->currentValue(m_index);
    // Null reads as 0 here; a caller that must tell the two apart needs isNull().
    if (fbd::isNull(v))
        return 0;
    switch (m_def.kind) {
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::BigInt:
        return v.toLongLong();
    case FieldKind::Numeric: {
        // Exact: half away from zero on the scaled integer.
        const qint64 p = pow10(m_def.scale);
        const qint64 x = v.toLongLong();
        // Division truncates toward zero and the remainder decides the rounding: at scale 2, 1250
        // gives 12 remainder 50 and becomes 13, and -1250 becomes -13.
        const qint64 q = x / p, r = x % p;
        return 2 * (r < 0 ? -r : r) >= p && p > 1 ? q + (x < 0 ? -1 : 1) : q;
    }
    case FieldKind::Float:
    case FieldKind::Double:
        return qint64(std::llround(v.toDouble()));
    case FieldKind::Boolean:
        return v.toBool() ? 1 : 0;
    default: {
        // Text must be a whole number. Unlike convert(), which rounds, "12.5" is refused here, and
        // so is empty text.
        bool ok = false;
        const qint64 r = v.toString().trimmed().toLongLong(&ok);
        if (!ok)
            throw conversionError(*this, v, "整数");
        return r;
    }
    }
}

double Field::asFloat() const
{
    const QVariant v = m_owner->currentValue(m_index);
    if (fbd::isNull(v))
        return 0.0;
    switch (m_def.kind) {
    case FieldKind::Numeric:
        return double(v.toLongLong()) / double(pow10(m_def.scale));
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::BigInt:
        return double(v.toLongLong());
    case FieldKind::Float:
    case FieldKind::Double:
        return v.toDouble();
    // Other kinds go through their text, so empty text throws while null has already returned 0.0.
    default: {
        bool ok = false;
        const double r = v.toString().trimmed().toDouble(&ok);
        if (!ok)
            throw conversionError(*this, v, "数值");
        return r;
    }
    }
}

QDate Field::asDate() const
{
    const QVariant v = m_owner->currentValue(m_index);
    if (fbd::isNull(v))
        return QDate();
    // The variant's own type decides, not the column's kind, so a text column holding an ISO date
    // can be read as well.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    const QDate d = QDate::fromString(v.toString().trimmed(), Qt::ISODate);
    if (!d.isValid())
        throw conversionError(*this, v, "日期");
    return d;
}

QDateTime Field::asDateTime() const
{
    const QVariant v = m_owner->currentValue(m_index);
    if (fbd::isNull(v))
        return QDateTime();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    // A time alone needs some day to form a QDateTime; the fixed one keeps such values comparable
    // with each other.
    if (v.typeId() == QMetaType::QTime)
        return QDateTime(QDate(1858, 11, 17), v.toTime());
    const QDateTime d = QDateTime::fromString(v.toString().trimmed(), Qt::ISODate);
    if (!d.isValid())
        throw conversionError(*this, v, "日期时间");
    return d;
}

QByteArray Field::asBytes() const
{
    const QVariant v = m_owner->currentValue(m_index);
    if (fbd::isNull(v))
        return QByteArray();
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    // Anything but a byte array is formatted first and then encoded as UTF-8, so for text these
    // are not the bytes as read; bytesAsRead() returns those.
    return asString().toUtf8();
}

bool Field::asBoolean() const
{
    const QVariant v = m_owner->currentValue(m_index);
    if (fbd::isNull(v))
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumeric())
        return asFloat() != 0.0;
    // Text other than these three spellings, in either case, is false and raises no error.
    const QString s = v.toString().trimmed().toLower();
    return s == QLatin1String("1") || s == QLatin1String("true") || s == QLatin1String("t");
}

// Turns a caller's value into the form the owner stores, the same one format() and the readers
// expect. Null stays null, and blank text becomes null except in String, Memo and Blob columns,
// which keep it.
QVariant Field::convert(const QVariant &v) const
{
    if (fbd::isNull(v))
        return QVariant();
    const bool isText = v.typeId() == QMetaType::QString;
    // Stays empty when v is not a string, so the date and time branches below end in a conversion
    // error for types they do not handle.
    const QString text = isText ? v.toString() : QString();
    switch (m_def.kind) {
    case FieldKind::String:
    case FieldKind::Memo:
        if (v.typeId() == QMetaType::QDate)
            return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        // The shortest form that reads back as the same double is stored, rather than the 15
        // digits used for display.
        if (v.typeId() == QMetaType::Double)
            return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        return v.toString();
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::BigInt: {
        if (isText) {
            if (text.trimmed().isEmpty())
                return QVariant();
            // Scale 0 lets decimal text into whole-number columns by rounding: "12.5" is stored as
            // 13 and "1e3" as 1000.
            const qint64 r = parsedOrThrow(*this, text, 0, 18, v, "整数");
            checkIntegerRange(*this, r, v);
            return qlonglong(r);
        }
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            // The bound is tested before llround(), whose result is unspecified outside qint64;
            // 9.2e18 lies just below 2^63.
            const double d = v.toDouble();
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
                throw rangeError(*this, v);
            checkIntegerRange(*this, std::llround(d), v);
            return qlonglong(std::llround(d));
        }
        if (v.typeId() == QMetaType::Bool)
            return qlonglong(v.toBool() ? 1 : 0);
        bool ok = false;
        const qlonglong r = v.toLongLong(&ok);
        if (!ok)
            throw conversionError(*this, v, "整数");
        return r;
    }
    case FieldKind::Float:
    case FieldKind::Double: {
        if (isText && text.trimmed().isEmpty())
            return QVariant();
        bool ok = false;
        const double d = isText ? text.trimmed().toDouble(&ok) : v.toDouble(&ok);
        if (!ok) {
            // Qt refuses what overflows a double as it refuses malformed text.
            if (isText && text.trimmed().contains(QRegularExpression(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)[eE][+-]?\\d+$"))))
                throw rangeError(*this, v);
            throw conversionError(*this, v, "数值");
        }
        // Qt parses "inf" and "nan" successfully, so they have to be refused separately.
        if (!std::isfinite(d))
            throw rangeError(*this, v);
        // The value is still a double here, and one beyond the float maximum would not fit the
        // column's single precision.
        if (m_def.kind == FieldKind::Float && std::fabs(d) > double(std::numeric_limits<float>::max()))
            throw rangeError(*this, v);
        return d;
    }
    case FieldKind::Numeric: {
        QString decimal;
        if (isText) {
            if (text.trimmed().isEmpty())
                return QVariant();
            decimal = text;
        } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            // Through the shortest decimal form, so 12.35 stays 12.35.
            if (!std::isfinite(v.toDouble()))
                throw rangeError(*this, v);
            decimal = QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        } else {
            // Whole numbers are sent through text too, so that scaling and the digit limit are
            // applied in one place: 12 at scale 2 becomes 1200.
            bool ok = false;
            decimal = QString::number(v.toLongLong(&ok));
            if (!ok)
                throw conversionError(*this, v, "数值");
        }
        return qlonglong(parsedOrThrow(*this, decimal, m_def.scale, precision(), v, "数值"));
    }
    case FieldKind::Date: {
        if (v.typeId() == QMetaType::QDate)
            return v;
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().date();
        if (isText && text.trimmed().isEmpty())
            return QVariant();
        // Only the first ten characters count, so "2024-03-05 14:30" is accepted and its time
        // dropped.
        const QDate d = QDate::fromString(text.trimmed().left(10), Qt::ISODate);
        if (!d.isValid())
            throw conversionError(*this, v, "日期");
        return d;
    }
    case FieldKind::Time: {
        if (v.typeId() == QMetaType::QTime)
            return v;
        // The date part of a QDateTime is discarded, since the column holds a time of day only.
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().time();
        if (isText && text.trimmed().isEmpty())
            return QVariant();
        const QTime t = QTime::fromString(text.trimmed(), Qt::ISODate);
        if (!t.isValid())
            throw conversionError(*this, v, "时间");
        return t;
    }
    case FieldKind::Timestamp: {
        if (v.typeId() == QMetaType::QDateTime)
            return v;
        if (v.typeId() == QMetaType::QDate)
            return QDateTime(v.toDate(), QTime(0, 0));
        if (isText && text.trimmed().isEmpty())
            return QVariant();
        QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        // Text that fails as a date and time gets a second chance as a plain date, taken at
        // midnight like a QDate above.
        if (!dt.isValid()) {
            const QDate d = QDate::fromString(text.trimmed(), Qt::ISODate);
            if (d.isValid())
                dt = QDateTime(d, QTime(0, 0));
        }
        if (!dt.isValid())
            throw conversionError(*this, v, "日期时间");
        return dt;
    }
    case FieldKind::Blob:
        if (v.typeId() == QMetaType::QByteArray)
            return v;
        return v.toString().toUtf8();
    case FieldKind::Boolean:
        // Blank text is null, but unrecognised text is stored as false without an error, matching
        // asBoolean().
        if (isText) {
            const QString s = text.trimmed().toLower();
            if (s.isEmpty())
                return QVariant();
            return s == QLatin1String("1") || s == QLatin1String("true") || s == QLatin1String("t");
        }
        return v.toBool();
    // With no known kind there is no target form, so the value passes through unconverted.
    case FieldKind::Unknown:
        return v;
    }
    return v;
}

void Field::setValue(const QVariant &value)
{
    // The conversion runs first, so a refused value throws before the owner is asked to store
    // anything.
    m_owner->storeValue(this, convert(value));
}

} // namespace fbd
