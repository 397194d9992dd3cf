#pragma once
// The text of the settings store file, parsed from the bytes read and kept
// in memory: one "name=value" line per value, in UTF-8.
//
// A value is read verbatim: everything after the first "=", without the
// blanks around it; commas, semicolons, quotes inside, backslashes and
// Chinese are part of the string. Two forms are read differently:
// - a value wholly enclosed in double quotes is a quoted string, with
//   backslash escapes (\" \\ \n \r \t \0 \xHHHH and the like) inside; the
//   store writes a value in this form only when it cannot stand verbatim
//   (blanks at either end, control characters, a leading quote or "@");
// - "@ByteArray(...)", "@Variant(...)" and the other typed forms of Qt's
//   INI files are values of another type than string; "@@" stands for "@".
// Lines before the first section and in "[General]" are the store's values;
// other sections, comments (";" or "#" first) and blank lines are kept as
// they are when the text is written back.
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace orva {

class StoreText
{
public:
    // Null when `bytes` is no store file: not UTF-8, an unterminated section
    // header or quoted value, a line without "=", a value without name, a
    // NUL byte.
    static std::optional<StoreText> parse(const QByteArray &bytes);

    struct Value
    {
        QString text;       // the string, decoded
        bool string = true; // false for a typed value (text is the raw form)
    };
    // The stored name that `name` denotes: the exact spelling if present,
    // else the first one equal without regard to case; "" if none.
    QString findName(const QString &name) const;
    std::optional<Value> value(const QString &name) const;
    QStringList names() const;

    // Sets `name` (replacing every value whose name differs only in letter
    // case; the first one's line keeps its place). False for a name that
    // cannot be stored (empty, blanks at either end, "=", a line break, "["
    // ";" or "#" first).
    bool set(const QString &name, const QString &value);

    QByteArray bytes() const;

    // The line a value is written as.
    static QByteArray encodeValue(const QString &value);
    static bool validName(const QString &name);

private:
    struct Line
    {
        QByteArray raw;        // without the line break
        QByteArray eol;        // "\n", "\r\n" or "" (last line)
        bool topLevel = false; // a value line of the store's own section
        QString name;          // for value lines
        QByteArray rawValue;   // for value lines, blanks removed
    };
    QList<Line> m_lines;
    // Where a new value goes: after this line (-1: at the start).
    qsizetype insertAfter() const;
};

} // namespace orva
