#pragma once
#include <QMetaType>

namespace fbd {

// The kind of a column as the database declares it.
enum class FieldKind {
    Unknown,
    String,    // CHAR, VARCHAR
    SmallInt,
    Integer,
    BigInt,
    Float,     // FLOAT
    Double,    // DOUBLE PRECISION
    Numeric,   // NUMERIC/DECIMAL, kept exact with its scale
    Date,
    Time,
    Timestamp,
    Blob,      // binary BLOB
    Memo,      // text BLOB
    Boolean,
};

enum class DataSetState { Inactive, Browse, Edit, Insert };

enum class LocateOption { None = 0, CaseInsensitive = 1 };

} // namespace fbd
