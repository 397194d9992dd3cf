/*
 * Parses an INI text into entries that hold byte offsets into it, decodes names and values by the
 * rules of Qt's reader, and stores new values by patching the bytes in place. parse() turns away
 * unusable bytes, then reparse() cuts the rest into logical lines with readLine() and fills
 * m_entries. Lookups choose an entry through findName() and decode its raw bytes only at that
 * point. set() edits m_bytes, which makes the offsets stale, so reparse() must run before the next
 * lookup; set() then reads its own edit back and undoes it if the result differs.
 */
#include "StoreText.h"

#include <QDataStream>
#include <QIODevice>
#include <QStringDecoder>
#include <QVariant>

namespace orva {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Blanks and line breaks, as Qt's INI reader skips them before a line.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What ends a run of ordinary characters in Qt's INI line reader.
bool isSpecial(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

// Counts the LF bytes before `pos`, so the first line is 1 and a CR LF pair counts once.
int lineNumberAt(const QByteArray &bytes, qsizetype pos)
{
    return int(bytes.left(pos).count('\n')) + 1;
}

// One logical line of the INI text from `pos`, as Qt reads it: leading blanks
// and breaks skipped, ";" comments skipped, up to an unquoted line break or
// ";". Returns false at the end of the text. `openQuote` tells a quote left
// open at the end.
bool readLine(const QByteArray &data, qsizetype &pos, qsizetype &lineStart, qsizetype &lineLen,
              qsizetype &equalsPos, bool &openQuote)
{
    const qsizetype dataLen = data.size();
    bool inQuotes = false;
    // -1 stays in place when the line has no "=" outside quotes; the callers take that as "not a
    // key line".
    equalsPos = -1;
    lineStart = pos;
    while (lineStart < dataLen && isSpace(data[lineStart]))
        ++lineStart;
    qsizetype i = lineStart;
    while (i < dataLen) {
        char ch = data[i];
        while (!isSpecial(ch)) {
            if (++i == dataLen)
                goto done;
            ch = data[i];
        }
        ++i;
        if (ch == '=') {
            // Only the first "=" outside quotes separates key and value; later ones belong to the
            // value. `i` has already moved past the character, hence i - 1: "a=b" gives 1.
            if (!inQuotes && equalsPos == -1)
                equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                // Steps back so that `pos` rests on the break itself; the next call skips it as
                // leading space. Inside quotes a break does not end the line, so a quoted value
                // may span several physical lines.
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            if (i < dataLen) {
                // The character after a backslash is consumed unseen, so an escaped quote does not
                // toggle inQuotes and an escaped break continues the line. For a break written as
                // two characters, CR LF or LF CR, both are consumed; otherwise the second would
                // end the line.
                const char c = data[i++];
                if (i < dataLen) {
                    const char c2 = data[i];
                    if ((c == '\n' && c2 == '\r') || (c == '\r' && c2 == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == lineStart + 1) {
                while (i < dataLen && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < dataLen && isSpace(data[i]))
                    ++i;
                // The line now starts after the comment and the breaks behind it, so several
                // comment lines in a row are passed in one call.
                lineStart = i;
            } else if (!inQuotes) {
                // Leaves `pos` on the ";". For "a=1 ; note" this call yields "a=1 " with its
                // blank, and the next one finds ";" at its line start and skips the comment.
                --i;
                goto done;
            }
        }
    }
done:
    openQuote = inQuotes;
    pos = i;
    lineLen = i - lineStart;
    return lineLen > 0;
}

QByteArray trimmed(const QByteArray &s)
{
    return s.trimmed();
}

// A key name as Qt's INI reader decodes it: "%XX" and "%UXXXX" codes, "\"
// for the group separator "/".
QString unescapedKey(const QByteArray &key)
{
    // UTF-8 is decoded first and the percent codes afterwards, so each code yields one UTF-16 unit
    // and two "%U" codes in a row can form a surrogate pair.
    const QString decoded = QString::fromUtf8(key);
    const qsizetype size = decoded.size();
    QString result;
    qsizetype i = 0;
    while (i < size) {
        char16_t ch = decoded.at(i).unicode();
        if (ch == '\\') {
            result += u'/';
            ++i;
            continue;
        }
        if (ch != '%' || i == size - 1) {
            result += QChar(ch);
            ++i;
            continue;
        }
        int numDigits = 2;
        qsizetype firstDigitPos = i + 1;
        if (decoded.at(i + 1).unicode() == 'U') {
            ++firstDigitPos;
            numDigits = 4;
        }
        // A "%" without enough characters behind it, or with characters that are not hex digits
        // (below), stays a plain "%", and reading goes on with the next character. In "a%20b" the
        // digits start at 2 and end at 4, within the size of 5, and the result is "a b".
        if (firstDigitPos + numDigits > size) {
            result += u'%';
            ++i;
            continue;
        }
        bool ok = false;
        ch = QStringView(decoded).sliced(firstDigitPos, numDigits).toUShort(&ok, 16);
        if (!ok) {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(ch);
        i = firstDigitPos + numDigits;
    }
    return result;
}

// The digit's value, or -1 for any other character, so that ">= 0" serves as the test for a hex
// digit.
int fromHex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Removes blanks from the end but never below index `limit`, which protects blanks that came from
// an escape or from quotes. With "a", a tab from "\t" and a typed space, the limit is 2: the space
// goes and the tab stays.
void chopTrailingBlanks(QString &s, qsizetype limit)
{
    qsizetype n = s.size() - 1;
    while (n >= limit && (s.at(n) == u' ' || s.at(n) == u'\t'))
        s.truncate(n--);
}

// A value as Qt's INI reader unescapes it. True when it reads as a list
// (a comma outside quotes); `out` is then meaningless.
bool unescapedValue(const QByteArray &str, QString &out)
{
    static const char escapeCodes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                          {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                          {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    bool inQuotedString = false;
    bool currentValueIsQuoted = false;
    qsizetype i = 0;
    QStringDecoder fromUtf8(QStringDecoder::Utf8); // one decoder for the value, as Qt's
    qsizetype chopLimit = 0;
    char16_t escapeVal = 0;
    bool chop = true; // Qt's reader leaves the blanks before a final "\" or "\x"

    // Blanks after "=" are not part of the value; one that is needed there has to be quoted or
    // escaped.
    while (i < str.size() && isBlank(str[i]))
        ++i;
    while (i < str.size()) {
        const char c = str[i];
        if (c == '\\') {
            ++i;
            if (i >= str.size()) {
                chop = false;
                break;
            }
            const char e = str[i++];
            bool named = false;
            for (const auto &code : escapeCodes) {
                if (e == code[0]) {
                    out += QLatin1Char(code[1]);
                    named = true;
                    break;
                }
            }
            if (!named && e == 'x') {
                if (i >= str.size()) {
                    chop = false;
                    break;
                }
                if (fromHex(str[i]) >= 0) {
                    escapeVal = 0;
                    while (i < str.size() && fromHex(str[i]) >= 0) {
                        // Takes as many hex digits as follow and keeps the low 16 bits: "\x12345"
                        // gives 0x2345. Because there is no fixed length, encodeValue() must also
                        // escape a hex digit that comes right after such a code.
                        escapeVal = char16_t((escapeVal << 4) + fromHex(str[i]));
                        ++i;
                    }
                    out += QChar(escapeVal);
                }
            } else if (!named && e >= '0' && e <= '7') {
                escapeVal = char16_t(e - '0');
                while (i < str.size() && str[i] >= '0' && str[i] <= '7') {
                    escapeVal = char16_t((escapeVal << 3) + (str[i] - '0'));
                    ++i;
                }
                out += QChar(escapeVal);
            } else if (!named && (e == '\n' || e == '\r')) {
                // A backslash before a line break joins the two lines and adds nothing to the
                // value; the second half of a two-character break is skipped with it.
                if (i < str.size()) {
                    const char e2 = str[i];
                    if ((e2 == '\n' || e2 == '\r') && e2 != e)
                        ++i;
                }
            }
            // any other character after "\" is skipped
            chopLimit = out.size();
        } else if (c == '"') {
            ++i;
            currentValueIsQuoted = true;
            inQuotedString = !inQuotedString;
            if (!inQuotedString) {
                // Blanks between the closing quote and what follows are dropped here, because the
                // final chop does not run for a value that had quotes.
                while (i < str.size() && isBlank(str[i]))
                    ++i;
                chopLimit = out.size();
            }
        } else if (c == ',' && !inQuotedString) {
            return true;
        } else {
            // The search starts one past `i`, since the byte at `i` may itself be a comma inside
            // quotes, which is ordinary text. Starting at `i` would give an empty run and the loop
            // would never advance.
            qsizetype j = i + 1;
            while (j < str.size() && str[j] != '\\' && str[j] != '"' && str[j] != ',')
                ++j;
            out += fromUtf8(QByteArrayView(str).sliced(i, j - i));
            i = j;
        }
    }
    if (chop && !currentValueIsQuoted)
        chopTrailingBlanks(out, chopLimit);
    return false;
}

// The arguments of "@Rect(1 2 3 4)" and the like, as Qt splits them.
QStringList splitArgs(const QString &s, qsizetype idx)
{
    // The caller only counts the items. Every single space ends one, so "1 2" gives two items but
    // two spaces between the numbers give three, and the text then no longer passes for a size or
    // point.
    QStringList result;
    QString item;
    for (++idx; idx < s.size(); ++idx) {
        const QChar c = s.at(idx);
        if (c == u')') {
            result.append(item);
        } else if (c == u' ') {
            result.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return result;
}

// The string an unescaped value stands for, as Qt's INI reader converts it;
// a value of another type is no string.
StoreText::Value stringValue(const QString &s)
{
    // Only a leading "@" can mark a typed value. A form that matches none of the cases below, such
    // as "@Size(1)" with one argument, falls through and is returned as the plain string it looks
    // like.
    if (s.startsWith(u'@')) {
        if (s.endsWith(u')')) {
            if (s.startsWith(QLatin1String("@ByteArray(")))
                return {QStringLiteral("QByteArray"), false};
            if (s.startsWith(QLatin1String("@String(")))
                return {s.sliced(8).chopped(1), true};
            if (s.startsWith(QLatin1String("@Variant(")) || s.startsWith(QLatin1String("@DateTime("))) {
                const bool dateTime = s.at(1) == u'D';
                // After unescaping, each character stands for one byte of the serialized variant,
                // so Latin-1 gives those bytes back. The slice drops the prefix, 9 characters for
                // "@Variant(" and 10 for "@DateTime("; the final ")" stays as a surplus byte that
                // the stream does not need.
                QByteArray a = QStringView(s).sliced(dateTime ? 10 : 9).toLatin1();
                QDataStream stream(&a, QIODevice::ReadOnly);
                // The stream version has to be the one the data was written with, and the two
                // forms differ in it.
                stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
                QVariant v;
                stream >> v;
                if (v.typeId() == QMetaType::QString)
                    return {v.toString(), true};
                return {v.isValid() ? QString::fromLatin1(v.typeName()) : s, false};
            }
            if (s.startsWith(QLatin1String("@Rect(")) && splitArgs(s, 5).size() == 4)
                return {QStringLiteral("QRect"), false};
            if (s.startsWith(QLatin1String("@Size(")) && splitArgs(s, 5).size() == 2)
                return {QStringLiteral("QSize"), false};
            if (s.startsWith(QLatin1String("@Point(")) && splitArgs(s, 6).size() == 2)
                return {QStringLiteral("QPoint"), false};
            if (s == QLatin1String("@Invalid()"))
                return {QString(), true}; // what QSettings reads as no value at all
        }
        // Undoes the doubling done by encodeValue(): "@@home" reads as "@home".
        if (s.startsWith(QLatin1String("@@")))
            return {s.sliced(1), true};
    }
    return {s, true};
}

// Decodes the bytes after "=" in two steps, first escapes and quotes, then the "@" forms. A value
// that reads as a list skips both, so its quotes and backslashes are returned as they were typed.
StoreText::Value decodeValue(const QByteArray &raw)
{
    QString s;
    if (unescapedValue(raw, s)) {
        // A list to Qt's reader: the text as written (our choice, so that a
        // path with a comma written by hand still reads as that path).
        qsizetype b = 0, e = raw.size();
        while (b < e && isBlank(raw[b]))
            ++b;
        while (e > b && isBlank(raw[e - 1]))
            --e;
        return {QString::fromUtf8(raw.mid(b, e - b)), true};
    }
    return stringValue(s);
}

// The line with the first byte that is not UTF-8, or 0 when all are.
int firstNonUtf8Line(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call. The whole text is tried first; the search by line runs only after a failure.
    // Splitting at LF cannot cut a valid character, as that byte never occurs inside a multi-byte
    // sequence.
    QStringDecoder whole(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString all = whole.decode(bytes);
    if (!whole.hasError())
        return 0;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringDecoder one(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = one.decode(lines[i]);
        if (one.hasError())
            return int(i) + 1;
    }
    // parse() takes 0 as "all valid", so a failure must give a line number even if no single line
    // fails by itself.
    return 1;
}

} // namespace

bool StoreText::validName(const QString &name)
{
    // An empty name could not be told from findName()'s answer for "none", and reparse() does not
    // count a name with "/" among the store's own values.
    return !name.isEmpty() && !name.contains(u'/');
}

// Works on UTF-16 units: a space becomes "%20", U+00E9 becomes "%E9" and U+4E2D becomes "%U4E2D".
// A character outside the 16-bit range takes two "%U" codes, which unescapedKey() puts together
// again.
QByteArray StoreText::encodeKey(const QString &key)
{
    QByteArray result;
    for (const QChar c : key) {
        uint ch = c.unicode();
        if (ch == '/') {
            result += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                   ch == '-' || ch == '.') {
            result += char(ch);
        } else if (ch <= 0xFF) {
            result += '%';
            result += kHex[ch / 16];
            result += kHex[ch % 16];
        } else {
            result += "%U";
            char code[4];
            // Fills the four digits from the last to the first, as each step takes the lowest four
            // bits.
            for (int j = 3; j >= 0; --j) {
                code[j] = kHex[ch % 16];
                ch >>= 4;
            }
            result += QByteArray(code, 4);
        }
    }
    return result;
}

QByteArray StoreText::encodeValue(const QString &value)
{
    // As QSettings turns a string into its stored text...
    QString str = value;
    // A string that starts with "@" would otherwise be read as a typed value, so the sign is
    // doubled. One with a NUL is wrapped in "@String(" and ")" instead, and stringValue() strips
    // exactly these.
    if (str.contains(QChar::Null))
        str = QStringLiteral("@String(") + str + u')';
    else if (str.startsWith(u'@'))
        str.prepend(u'@');

    // ... and escapes it for its INI file.
    QByteArray result;
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    QStringEncoder toUtf8(QStringEncoder::Utf8); // one encoder: surrogate pairs span two calls
    for (const QChar qc : std::as_const(str)) {
        const uint ch = qc.unicode();
        // Unquoted, ";" would end the line as a comment and "," would turn the value into a list.
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit
            && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
            // After "\0" or a "\x" code the reader would take a following digit as part of the
            // code: 0x01 followed by "a" is written "\x1\x61", as "\x1a" would read as one
            // character. The flag stays set, because this escape is open-ended too.
            result += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            result += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a': result += "\\a"; break;
        case '\b': result += "\\b"; break;
        case '\f': result += "\\f"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\t': result += "\\t"; break;
        case '\v': result += "\\v"; break;
        case '"':
        case '\\':
            result += '\\';
            result += char(ch);
            break;
        default:
            if (ch <= 0x1F) {
                result += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                result += toUtf8(QStringView(&qc, 1));
            }
        }
    }
    // The reader drops unquoted spaces at either end, so these need quotes. Tabs do not, since
    // they were written as "\t" above. An empty string gives an empty result, that is "name=".
    if (needsQuotes || (!result.isEmpty() && (result.front() == ' ' || result.back() == ' '))) {
        result.prepend('"');
        result += '"';
    }
    return result;
}

std::optional<StoreText> StoreText::parse(const QByteArray &bytes, QString *why)
{
    auto refuse = [why](const QString &text) -> std::optional<StoreText> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        return refuse(QStringLiteral("第 %1 行含有空字节 (NUL byte in line %1)").arg(lineNumberAt(bytes, nul)));
    if (const int line = firstNonUtf8Line(bytes))
        return refuse(QStringLiteral("第 %1 行不是 UTF-8 编码的文字 (line %1 is not UTF-8)").arg(line));
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes[i]);
        // Looks at the raw bytes, so a control character written as an escape such as "\x1"
        // passes. The unsigned type keeps UTF-8 bytes from 0x80 up from comparing as negative and
        // being refused.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return refuse(QStringLiteral("第 %1 行含有控制字符 0x%2 (control character in line %1)")
                              .arg(lineNumberAt(bytes, i))
                              .arg(int(c), 2, 16, QLatin1Char('0')));
    }
    StoreText text;
    text.m_bytes = bytes;
    QString problem;
    if (!text.reparse()) {
        // reparse() only fails on the forms below; find which for the message
        qsizetype pos = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0, start = 0, len = 0, eq = -1;
        bool open = false;
        while (readLine(bytes, pos, start, len, eq, open)) {
            const QByteArray line = bytes.mid(start, len);
            // The number of the line where the logical line begins; for an open quote that is the
            // line of the key, not the end of the text where the quote was missed.
            const int n = lineNumberAt(bytes, start);
            if (open)
                return refuse(QStringLiteral("第 %1 行的引号没有结束 (unterminated quote in line %1)").arg(n));
            if (line.startsWith('[')) {
                if (!line.contains(']'))
                    return refuse(QStringLiteral("第 %1 行的节名缺少“]” (section header without ] in line %1)").arg(n));
            } else if (!line.startsWith('#') && eq < 0) {
                return refuse(QStringLiteral("第 %1 行没有“=” (line %1 has no =)").arg(n));
            }
        }
        return refuse(QStringLiteral("无法解析 (cannot be parsed)"));
    }
    return text;
}

// Rebuilds everything derived from m_bytes and must follow each change to it. After a false return
// the entries are incomplete, so the caller has to discard the object or restore the earlier bytes
// and parse again, as set() does.
bool StoreText::reparse()
{
    m_entries.clear();
    m_generalHeaderEnd = -1;
    m_firstSectionStart = -1;
    const qsizetype firstBreak = m_bytes.indexOf('\n');
    // The first line break decides for the whole text; set() ends the lines it adds the same way.
    // Text without a break counts as LF.
    m_crlf = firstBreak > 0 && m_bytes[firstBreak - 1] == '\r';

    // Skips a UTF-8 byte order mark, which would otherwise become part of the first key name or
    // hide a "[" at the start.
    qsizetype pos = m_bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    qsizetype start = 0, len = 0, eq = -1;
    bool open = false;
    bool topLevel = true; // before any section
    while (readLine(m_bytes, pos, start, len, eq, open)) {
        if (open)
            return false;
        const QByteArray line = m_bytes.mid(start, len);
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            if (close < 0)
                return false;
            const QByteArray section = trimmed(line.mid(1, close - 1));
            // Set anew at each header, so a second "[General]" after other sections makes its
            // lines the store's own again.
            topLevel = section.compare("general", Qt::CaseInsensitive) == 0;
            if (m_firstSectionStart < 0)
                m_firstSectionStart = start;
            if (topLevel && m_generalHeaderEnd < 0)
                m_generalHeaderEnd = start + len;
            continue;
        }
        if (line.startsWith('#'))
            continue; // a comment of the store's own
        if (eq < 0)
            return false;
        Entry e;
        e.start = start;
        e.end = start + len;
        e.name = unescapedKey(trimmed(m_bytes.mid(start, eq - start)));
        // A name with a group separator, written as "\" or as "%2F", belongs to a group even
        // before the first section, so lookups by plain name pass over it.
        e.topLevel = topLevel && !e.name.contains(u'/');
        // For "a=1" at offset 0 the "=" is at 1 and the length 3, which leaves one byte, "1".
        // Blanks around the value are still in it; decoding deals with them.
        e.rawValue = m_bytes.mid(eq + 1, start + len - eq - 1);
        m_entries.append(e);
    }
    return true;
}

QString StoreText::findName(const QString &name) const
{
    QString loose;
    for (const Entry &e : m_entries) {
        if (!e.topLevel)
            continue;
        if (e.name == name)
            return name;
        // Remembers the first loose match but keeps looking, as an exact one further down takes
        // precedence. With "Path" and then "path" stored, "path" finds the second and "PATH" the
        // first.
        if (loose.isEmpty() && e.name.compare(name, Qt::CaseInsensitive) == 0)
            loose = e.name;
    }
    return loose;
}

std::optional<StoreText::Value> StoreText::value(const QString &name) const
{
    const QString stored = findName(name);
    if (stored.isEmpty())
        return std::nullopt;
    // A name given twice: the last line wins, as in Qt's INI reader.
    const Entry *found = nullptr;
    for (const Entry &e : m_entries)
        if (e.topLevel && e.name == stored)
            found = &e;
    // `found` cannot be null: findName() returned the name of a top-level entry, and the loop
    // above runs over the same list.
    return decodeValue(found->rawValue);
}

QStringList StoreText::names() const
{
    QStringList out;
    for (const Entry &e : m_entries)
        if (e.topLevel && !out.contains(e.name))
            out << e.name;
    return out;
}

qsizetype StoreText::endOfPhysicalLine(qsizetype pos) const
{
    // Runs past the break and any comment behind the logical line, so text inserted there starts
    // on a line of its own, unless the last line has no break.
    const qsizetype nl = m_bytes.indexOf('\n', pos);
    return nl < 0 ? m_bytes.size() : nl + 1;
}

bool StoreText::set(const QString &name, const QString &value)
{
    if (!validName(name))
        return false;
    const QByteArray eol = m_crlf ? QByteArray("\r\n") : QByteArray("\n");
    const QByteArray line = encodeKey(name) + '=' + encodeValue(value);
    // Kept for the way back: if the edit fails the check at the end, the store text must be as it
    // was before the call.
    const QByteArray before = m_bytes;

    // These pointers and their offsets describe the text before the edit. They hold because
    // m_entries is not touched until reparse(), and because the removals go from back to front.
    QList<const Entry *> same;
    for (const Entry &e : m_entries)
        if (e.topLevel && e.name.compare(name, Qt::CaseInsensitive) == 0)
            same << &e;
    if (!same.isEmpty()) {
        // From the back, so that the earlier positions stay valid.
        for (qsizetype k = same.size() - 1; k >= 1; --k) {
            qsizetype from = same[k]->start, to = same[k]->end;
            qsizetype rest = to;
            while (rest < m_bytes.size() && isBlank(m_bytes[rest]))
                ++rest;
            // If a comment follows on the same line, only the entry's own bytes are removed and
            // the comment stays.
            if (rest == m_bytes.size() || m_bytes[rest] == '\n' || m_bytes[rest] == '\r') {
                // Nothing else on the line: the whole line goes.
                while (from > 0 && isBlank(m_bytes[from - 1]))
                    --from;
                to = endOfPhysicalLine(rest);
            }
            m_bytes.remove(from, to - from);
        }
        // The first entry comes last, as it has the lowest offset. Its range includes blanks
        // before a comment: setting a to 2 in "a=1 ; note" gives "a=2; note". The name takes the
        // spelling given.
        m_bytes.replace(same[0]->start, same[0]->end - same[0]->start, line);
    } else {
        const Entry *last = nullptr;
        for (const Entry &e : m_entries)
            if (e.topLevel)
                last = &e;
        // The new line goes after the last of the store's own entries, else right below
        // "[General]", else to the end of a text without sections. At the end of a text that has
        // sections it would belong to the last one.
        if (last || m_generalHeaderEnd >= 0 || m_firstSectionStart < 0) {
            const qsizetype at = last ? endOfPhysicalLine(last->end)
                : m_generalHeaderEnd >= 0 ? endOfPhysicalLine(m_generalHeaderEnd)
                                          : m_bytes.size();
            QByteArray insert = line + eol;
            // A last line without a break has to be ended first: adding y=2 to "x=1" must not give
            // "x=1y=2".
            if (at == m_bytes.size() && !m_bytes.isEmpty() && !m_bytes.endsWith('\n'))
                insert.prepend(eol);
            m_bytes.insert(at, insert);
        } else {
            // Only other sections: before the first one, after what leads.
            qsizetype at = m_firstSectionStart;
            // Steps back over the header's indentation, so that the blanks stay with the header
            // and the new line starts at the margin.
            while (at > 0 && isBlank(m_bytes[at - 1]))
                --at;
            m_bytes.insert(at, line + eol);
        }
    }
    // What was written must read back as the string given.
    if (reparse()) {
        // Besides the value, the name has to be found in the exact spelling. A string that UTF-8
        // cannot carry, such as half a surrogate pair, reads back differently and ends in the
        // restore below.
        const std::optional<Value> v = this->value(name);
        if (v && v->string && v->text == value && findName(name) == name)
            return true;
    }
    m_bytes = before;
    // The entries describe the rejected text at this point and have to be rebuilt from the
    // restored bytes.
    reparse();
    return false;
}

} // namespace orva
