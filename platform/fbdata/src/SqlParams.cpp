/*
 * Turns named parameters into the positional markers the engine understands, in one pass over the
 * text. Literals, quoted identifiers and comments are copied whole, so a colon inside them is left
 * alone; outside them "a = :X or b = :X" becomes "a = ? or b = ?" with names X, X.
 */
#include "SqlParams.h"

namespace fbd::detail {

namespace {
bool isNameStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }
} // namespace

ParsedSql parseSql(const QString &sql)
{
    ParsedSql out;
    out.text.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Literal or quoted identifier; a doubled quote stays inside.
            const qsizetype start = i++;
            while (i < n) {
                if (sql.at(i) == c) {
                    // In 'it''s :x' the doubled quote is stepped over as a pair, so :x still
                    // counts as inside.
                    if (i + 1 < n && sql.at(i + 1) == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out.text += QStringView(sql).mid(start, i - start);
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            const qsizetype start = i;
            // The line break is not part of the comment; the next turn copies it.
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
            out.text += QStringView(sql).mid(start, i - start);
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype start = i;
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            // A comment without an end runs to the end of the text.
            i = end < 0 ? n : end + 2;
            out.text += QStringView(sql).mid(start, i - start);
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameStart(sql.at(i + 1))) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql.at(j)))
                ++j;
            // Repeats are kept, so names.size() equals the number of markers added.
            out.names.push_back(sql.mid(i + 1, j - i - 1));
            out.text += QLatin1Char('?');
            i = j;
        } else {
            out.text += c;
            ++i;
        }
    }
    return out;
}

} // namespace fbd::detail
