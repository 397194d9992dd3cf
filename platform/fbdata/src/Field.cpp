#include "fbdata/Field.h"

#include "fbdata/DataSet.h"
#include "fbdata/Error.h"

#include <QLocale>

#include <cmath>

namespace fbd {

namespace {

qint64 pow10(int n)
{
    qint64 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Parses decimal text exactly into an integer scaled by 10^scale, rounding
// half away from zero. False on malformed text.
bool parseDecimal(const QString &text, int scale, qint64 &out)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return false;
    qsizetype i = 0;
    bool neg = false;
    if (s.at(0) == QLatin1Char('-') || s.at(0) == QLatin1Char('+')) {
        neg = s.at(0) == QLatin1Char('-');
        ++i;
    }
    qint64 whole = 0;
    int digits = 0;
    for (; i < s.size() && s.at(i).isDigit(); ++i, ++digits)
        whole = whole * 10 + s.at(i).digitValue();
    qint64 frac = 0;
    int fracDigits = 0;
    int roundDigit = 0;
    if (i < s.size() && s.at(i) == QLatin1Char('.')) {
        ++i;
        for (; i < s.size() && s.at(i).isDigit(); ++i, ++digits) {
            if (fracDigits < scale) {
                frac = frac * 10 + s.at(i).digitValue();
                ++fracDigits;
            } else if (fracDigits == scale && roundDigit == 0) {
                roundDigit = s.at(i).digitValue() + 1; // +1 marks "seen"
            }
        }
    }
    if (i != s.size() || digits == 0) {
        // Exponent forms go through double.
        bool ok = false;
        const double d = s.toDouble(&ok);
        if (!ok)
            return false;
        out = qint64(std::llround(d * double(pow10(scale))));
        return true;
    }
    while (fracDigits < scale) {
        frac *= 10;
        ++fracDigits;
    }
    qint64 v = whole * pow10(scale) + frac;
    if (roundDigit - 1 >= 5)
        ++v;
    out = neg ? -v : v;
    return true;
}

QString formatDecimal(qint64 v, int scale)
{
    if (scale <= 0)
        return QString::number(v);
    const bool neg = v < 0;
    const quint64 a = neg ? quint64(-(v + 1)) + 1 : quint64(v);
    const quint64 p = quint64(pow10(scale));
    QString frac = QString::number(a % p).rightJustified(scale, QLatin1Char('0'));
    return (neg ? QStringLiteral("-") : QString()) + QString::number(a / p) + QLatin1Char('.') + frac;
}

QString formatDouble(double d)
{
    return QString::number(d, 'g', 15);
}

Error conversionError(const Field &f, const QVariant &v, const char *what)
{
    return Error(QStringLiteral("“%1”不是有效的%2 (field %3)")
                     .arg(v.toString(), QString::fromUtf8(what), f.name()));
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

bool Field::isNull() const
{
    return fbd::isNull(m_owner->currentValue(m_index));
}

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
        return dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("yyyy-MM-dd"))
                                        : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case FieldKind::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldKind::Blob:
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
    if (fbd::isNull(v))
        return 0;
    switch (m_def.kind) {
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::BigInt:
        return v.toLongLong();
    case FieldKind::Numeric:
        return qint64(std::llround(double(v.toLongLong()) / double(pow10(m_def.scale))));
    case FieldKind::Float:
    case FieldKind::Double:
        return qint64(std::llround(v.toDouble()));
    case FieldKind::Boolean:
        return v.toBool() ? 1 : 0;
    default: {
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
    const QString s = v.toString().trimmed().toLower();
    return s == QLatin1String("1") || s == QLatin1String("true") || s == QLatin1String("t");
}

QVariant Field::convert(const QVariant &v) const
{
    if (fbd::isNull(v))
        return QVariant();
    const bool isText = v.typeId() == QMetaType::QString;
    const QString text = isText ? v.toString() : QString();
    switch (m_def.kind) {
    case FieldKind::String:
    case FieldKind::Memo:
        if (v.typeId() == QMetaType::QDate)
            return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        if (v.typeId() == QMetaType::Double)
            return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        return v.toString();
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::BigInt: {
        if (isText) {
            if (text.trimmed().isEmpty())
                return QVariant();
            bool ok = false;
            qlonglong r = text.trimmed().toLongLong(&ok);
            if (!ok) {
                const double d = text.trimmed().toDouble(&ok);
                if (!ok)
                    throw conversionError(*this, v, "整数");
                r = std::llround(d);
            }
            return r;
        }
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
            return qlonglong(std::llround(v.toDouble()));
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
        if (!ok)
            throw conversionError(*this, v, "数值");
        return d;
    }
    case FieldKind::Numeric: {
        qint64 scaled = 0;
        if (isText) {
            if (text.trimmed().isEmpty())
                return QVariant();
            if (!parseDecimal(text, m_def.scale, scaled))
                throw conversionError(*this, v, "数值");
        } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            // Through the shortest decimal form, so 12.35 stays 12.35.
            if (!parseDecimal(QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest), m_def.scale, scaled))
                throw conversionError(*this, v, "数值");
        } else {
            bool ok = false;
            scaled = v.toLongLong(&ok) * pow10(m_def.scale);
            if (!ok)
                throw conversionError(*this, v, "数值");
        }
        return qlonglong(scaled);
    }
    case FieldKind::Date: {
        if (v.typeId() == QMetaType::QDate)
            return v;
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().date();
        if (isText && text.trimmed().isEmpty())
            return QVariant();
        const QDate d = QDate::fromString(text.trimmed().left(10), Qt::ISODate);
        if (!d.isValid())
            throw conversionError(*this, v, "日期");
        return d;
    }
    case FieldKind::Time: {
        if (v.typeId() == QMetaType::QTime)
            return v;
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
        if (isText) {
            const QString s = text.trimmed().toLower();
            if (s.isEmpty())
                return QVariant();
            return s == QLatin1String("1") || s == QLatin1String("true") || s == QLatin1String("t");
        }
        return v.toBool();
    case FieldKind::Unknown:
        return v;
    }
    return v;
}

void Field::setValue(const QVariant &value)
{
    m_owner->storeValue(this, convert(value));
}

} // namespace fbd
