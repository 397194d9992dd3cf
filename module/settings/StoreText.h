#pragma once
// The text of the settings store file in Qt's INI format (what
// QSettings(..., QSettings::IniFormat) reads and writes), parsed in memory
// from the bytes read.
//
// Reading follows Qt's INI reader: a line ends at an unquoted line break or
// ";" (the rest of the line is a comment); key names are percent-encoded
// ("%20", "%U4E2D"; "\" is the group separator); values are unescaped (quotes,
// backslash escapes, "\x" and octal codes), and the "@" forms give values of
// other types ("@ByteArray(", "@Variant(", "@Point(" ...), "@String(...)"
// a string and "@@" a leading "@". Lines before the first section and in
// "[General]" are the store's own values.
//
// One choice of ours: a value that Qt's reader would split into a list
// (a comma outside quotes, as in a path written by hand) is read as the text
// written after "=", unchanged; QSettings itself sees a list there.
//
// Writing changes only the lines of the values written: other lines,
// comments (";" or "#" first), other sections and blank lines stay byte for
// byte. A value is written exactly as QSettings writes that string, so every
// QSettings program reads it back as the same string.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orva {

class StoreText
{
public:
    // Null when `bytes` is no store file Qt reads as written: not UTF-8, a
    // NUL byte or another control character, a section header without "]",
    // a line without "=", a quote left open. `why` (if given) says which line
    // and what, in Chinese.
    static std::optional<StoreText> parse(const QByteArray &bytes, QString *why = nullptr);

    struct Value
    {
        QString text;       // the string, decoded
        bool string = true; // false for a value of another type (text names it)
    };
    // The stored name that `name` denotes: the exact spelling if present,
    // else the first one equal without regard to case; "" if none.
    QString findName(const QString &name) const;
    std::optional<Value> value(const QString &name) const;
    QStringList names() const;

    // Sets `name` (replacing every value whose name differs only in letter
    // case; the first one's line keeps its place). False for a name that
    // cannot be stored (see validName).
    bool set(const QString &name, const QString &value);

    QByteArray bytes() const { return m_bytes; }

    // "name=value" as QSettings writes it for a string.
    static QByteArray encodeKey(const QString &name);
    static QByteArray encodeValue(const QString &value);
    // Not empty, no "/" (a group separator for QSettings).
    static bool validName(const QString &name);

private:
    struct Entry
    {
        qsizetype start = 0, end = 0; // the logical line, without comment and break
        bool topLevel = false;        // in the store's own section
        QString name;                 // decoded
        QByteArray rawValue;          // the bytes after "="
    };
    QByteArray m_bytes;
    QList<Entry> m_entries;
    qsizetype m_generalHeaderEnd = -1;  // end of the first "[General]" line
    qsizetype m_firstSectionStart = -1; // start of the first section header
    bool m_crlf = false;                // the file's lines end in CR LF

    bool reparse();
    qsizetype endOfPhysicalLine(qsizetype pos) const;
};

} // namespace orva
