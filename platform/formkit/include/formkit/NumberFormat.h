#pragma once
// Number display patterns of the kind "0.00", "#,##0.00", "0.###":
// '0' a digit always shown, '#' a digit shown when significant, '.' the
// decimal point, ',' (anywhere in the integer part) thousands grouping,
// text in quotes and any other character literal. A second section after
// ';' is used for negative numbers (shown without their sign).
#include "formkit/Export.h"

#include <QString>

namespace fk {

// Formats value by pattern, rounding half away from zero at the pattern's
// last decimal place. An empty pattern gives the shortest exact form.
FORMKIT_EXPORT QString formatFloat(const QString &pattern, double value);

// The same for a number given as exact decimal text ("-12345678901234.56",
// what a NUMERIC field's asString() gives): formatted digit by digit,
// never through a double. Text that is not of that form comes back as it is.
FORMKIT_EXPORT QString formatDecimal(const QString &pattern, const QString &decimal);

// Replaces in `text` the forms of digits, signs and the decimal point that
// Chinese input methods give in full-width mode ("１２３．５", "－１", the
// ideographic full stop "。") by their ASCII forms; returns whether any was
// replaced. Number fields take them as what the user meant.
FORMKIT_EXPORT bool asciiNumberCharacters(QString &text);

} // namespace fk
