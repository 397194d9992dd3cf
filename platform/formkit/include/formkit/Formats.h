#pragma once
// Process-wide date and time formats. Host and module share this one
// instance (the library is shared), so every date shown or parsed by the
// data-aware controls follows whatever was set last.
#include "formkit/Export.h"

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>

namespace fk {

struct DateTimeFormats
{
    QChar dateSeparator = QLatin1Char('-');
    QString shortDateFormat = QStringLiteral("yyyy-MM-dd");
    QString longDateFormat = QStringLiteral("yyyy'年'M'月'd'日'");
    QChar timeSeparator = QLatin1Char(':');
    QString shortTimeFormat = QStringLiteral("HH:mm:ss");
    QString longTimeFormat = QStringLiteral("HH:mm:ss");

    bool operator==(const DateTimeFormats &) const = default;
};

// The formats in force for the process.
FORMKIT_EXPORT DateTimeFormats &processFormats();

// Formats a date with the process short date format ("" for a null date).
FORMKIT_EXPORT QString formatDate(const QDate &d);
// Parses text as a date, optionally followed by a time, under the process
// formats; an invalid QDateTime when the text is no date.
FORMKIT_EXPORT QDateTime parseDateTime(const QString &text);

// The short date format with every part at its full width ("yyyy", "MM",
// "dd"), so that every date it formats has the same length: the display
// format of date edits.
FORMKIT_EXPORT QString dateEditFormat();
// The input mask of date edits for dateEditFormat(), blanks shown as ' '
// ("0000-00-00; " for "yyyy-MM-dd").
FORMKIT_EXPORT QString dateEditMask();
// What an empty date edit shows ("    -  -  " for "yyyy-MM-dd").
FORMKIT_EXPORT QString emptyDateEditText();

} // namespace fk
