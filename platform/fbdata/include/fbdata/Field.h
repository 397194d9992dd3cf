#pragma once
// A column of a dataset's current record. Values are typed by the declared
// kind of the column; text is Unicode here and GBK in the database.
#include "fbdata/Export.h"
#include "fbdata/Types.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>

#include <functional>

namespace fbd {

class DataSet;

struct FieldDef
{
    QString name;          // column name or alias as the result names it
    FieldKind kind = FieldKind::Unknown;
    int size = 0;          // declared width in characters for text, bytes otherwise
    int scale = 0;         // digits after the point for NUMERIC/DECIMAL (>= 0)
    int charSet = 0;       // engine character set id of text columns
    bool nullable = true;
    QString relation;      // table the column comes from ("" for expressions)
    QString origin;        // the column's own name in that table
    bool fixedLength = false; // CHAR(n) rather than VARCHAR(n)
};

class FBDATA_EXPORT Field
{
public:
    using ChangeHandler = std::function<void(Field *)>;

    Field(DataSet *owner, int index, FieldDef def);

    const QString &name() const { return m_def.name; }
    FieldKind kind() const { return m_def.kind; }
    // Declared width: characters for CHAR/VARCHAR (the byte limit of an edit
    // bound to it), bytes for other kinds.
    int size() const { return m_def.size; }
    int scale() const { return m_def.scale; }
    const FieldDef &def() const { return m_def; }
    int index() const { return m_index; }
    DataSet *dataSet() const { return m_owner; }

    bool isText() const;         // String or Memo
    bool isNumeric() const;      // any number kind
    bool isFloatingOrDecimal() const; // Float, Double, Numeric

    // Reading the current record.
    bool isNull() const;
    // Integers as qlonglong, Float/Double/Numeric as double, text as QString,
    // Date/Time/Timestamp as QDate/QTime/QDateTime, Blob as QByteArray,
    // Boolean as bool; null as an invalid QVariant.
    QVariant value() const;
    QVariant oldValue() const;   // the value as read from the database
    // The current value differs from the value as read: the one notion of
    // "changed by the user" (a new record: every value that is not null).
    bool isChanged() const;
    // The field still holds its value as read and those bytes did not
    // all decode: the text shows U+FFFD for the bytes it cannot show, and
    // writing back sends the bytes as read.
    bool hasUndecodedBytes() const;
    QByteArray bytesAsRead() const; // empty unless hasUndecodedBytes()
    // A binary blob left unread by its query (null here): the engine's
    // identifier of the stored blob, for Query::readBinaryBlob; empty for a
    // null blob, a blob that was read and any other kind.
    QByteArray blobId() const;
    // Digits a NUMERIC/DECIMAL field may hold in all (its declared
    // precision, else what its storage holds); 0 for other kinds.
    int precision() const;
    QString asString() const;    // "" for null; numerics exact with their scale
    qint64 asInteger() const;    // throws Error when the value is not an integer
    double asFloat() const;      // throws Error when the value is not a number
    QDate asDate() const;
    QDateTime asDateTime() const;
    QByteArray asBytes() const;
    bool asBoolean() const;

    // Writing the current record; the dataset must be editing or inserting.
    // Text converts to the field's kind (throws Error on malformed input).
    void setValue(const QVariant &value);
    void setString(const QString &text) { setValue(QVariant(text)); }
    void setInteger(qint64 v) { setValue(QVariant(qlonglong(v))); }
    void setFloat(double v) { setValue(QVariant(v)); }
    void setDate(const QDate &d) { setValue(QVariant(d)); }
    void setBytes(const QByteArray &b) { setValue(QVariant(b)); }
    void clear() { setValue(QVariant()); }

    // One change handler, run inside every assignment after the value is
    // stored and before the assignment returns. Empty to detach.
    void setOnChange(ChangeHandler handler) { m_onChange = std::move(handler); }
    bool hasOnChange() const { return bool(m_onChange); }
    // Runs the change handler (a copy, so the handler may replace itself).
    void runChangeHandler()
    {
        if (m_onChange) {
            ChangeHandler h = m_onChange;
            h(this);
        }
    }

    // Converts an external value to this field's stored form (used by the
    // dataset when it reads rows and by setValue). Throws Error.
    QVariant convert(const QVariant &value) const;
    // Formats a stored value the way asString() does.
    QString format(const QVariant &stored) const;

private:
    DataSet *m_owner;
    int m_index;
    FieldDef m_def;
    mutable int m_precision = -1;
    ChangeHandler m_onChange;
};

} // namespace fbd
