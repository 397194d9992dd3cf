#include "StoreText.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace orva {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimBlanks(const QByteArray &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The inside of a quoted value, or nothing when `raw` is not one quoted
// string (it is then read verbatim).
std::optional<QString> unquote(const QString &raw)
{
    if (raw.size() < 2 || raw.front() != QLatin1Char('"') || raw.back() != QLatin1Char('"'))
        return std::nullopt;
    QString out;
    const qsizetype end = raw.size() - 1;
    for (qsizetype i = 1; i < end; ++i) {
        const QChar c = raw[i];
        if (c == QLatin1Char('"'))
            return std::nullopt; // several quoted pieces: not one string
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (i + 1 >= end)
            return std::nullopt; // the closing quote is escaped
        const QChar n = raw[++i];
        switch (n.unicode()) {
        case '"': out += QLatin1Char('"'); break;
        case '\\': out += QLatin1Char('\\'); break;
        case 'a': out += QChar(0x07); break;
        case 'b': out += QChar(0x08); break;
        case 'f': out += QChar(0x0c); break;
        case 'n': out += QChar(0x0a); break;
        case 'r': out += QChar(0x0d); break;
        case 't': out += QChar(0x09); break;
        case 'v': out += QChar(0x0b); break;
        case '0': out += QChar(0); break;
        case 'x': {
            int code = 0, digits = 0;
            while (digits < 4 && i + 1 < end && hexDigit(raw[i + 1]) >= 0) {
                code = code * 16 + hexDigit(raw[++i]);
                ++digits;
            }
            if (digits == 0)
                out += QStringLiteral("\\x");
            else
                out += QChar(char16_t(code));
            break;
        }
        default: // not an escape: kept as written
            out += QLatin1Char('\\');
            out += n;
        }
    }
    return out;
}

StoreText::Value decodeValue(const QByteArray &rawBytes)
{
    const QString raw = QString::fromUtf8(rawBytes);
    if (const std::optional<QString> q = unquote(raw))
        return {*q, true};
    if (raw.startsWith(QLatin1String("@@")))
        return {raw.mid(1), true};
    static const QRegularExpression typed(
        QStringLiteral("^@(ByteArray|Variant|Rect|Size|Point|DateTime|Invalid)\\("));
    if (typed.match(raw).hasMatch())
        return {raw, false};
    return {raw, true};
}

} // namespace

bool StoreText::validName(const QString &name)
{
    if (name.isEmpty() || name.front().isSpace() || name.back().isSpace())
        return false;
    if (name.front() == QLatin1Char('[') || name.front() == QLatin1Char(';') || name.front() == QLatin1Char('#'))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('=') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

QByteArray StoreText::encodeValue(const QString &value)
{
    bool verbatim = true;
    if (!value.isEmpty()) {
        const QChar f = value.front(), l = value.back();
        if (f == QLatin1Char(' ') || f == QLatin1Char('\t') || f == QLatin1Char('"') || f == QLatin1Char('@') ||
            l == QLatin1Char(' ') || l == QLatin1Char('\t'))
            verbatim = false;
        for (const QChar c : value)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                verbatim = false;
    }
    if (verbatim)
        return value.toUtf8();
    QString q = QStringLiteral("\"");
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '"': q += QStringLiteral("\\\""); break;
        case '\\': q += QStringLiteral("\\\\"); break;
        case 0x0a: q += QStringLiteral("\\n"); break;
        case 0x0d: q += QStringLiteral("\\r"); break;
        case 0x09: q += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                q += QStringLiteral("\\x%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                q += c;
        }
    }
    q += QLatin1Char('"');
    return q.toUtf8();
}

std::optional<StoreText> StoreText::parse(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)utf8.decode(bytes);
    if (utf8.hasError() || bytes.contains('\0'))
        return std::nullopt;

    StoreText text;
    QList<QByteArray> pieces = bytes.split('\n');
    if (!pieces.isEmpty() && pieces.back().isEmpty())
        pieces.removeLast(); // the break after the last line
    bool topLevel = true;    // before any section
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        Line line;
        line.raw = pieces[i];
        line.eol = i + 1 < pieces.size() || bytes.endsWith('\n') ? QByteArray("\n") : QByteArray();
        if (line.raw.endsWith('\r')) {
            line.raw.chop(1);
            line.eol.prepend('\r');
        }
        QByteArray content = line.raw;
        if (i == 0 && content.startsWith("\xEF\xBB\xBF"))
            content.remove(0, 3);
        for (char c : content)
            if ((unsigned char)c < 0x20 && c != '\t')
                return std::nullopt;
        content = trimBlanks(content);
        if (content.isEmpty() || content.startsWith(';') || content.startsWith('#')) {
            // blank line or comment
        } else if (content.startsWith('[')) {
            if (!content.endsWith(']'))
                return std::nullopt;
            const QByteArray section = trimBlanks(content.mid(1, content.size() - 2));
            topLevel = section.compare("General", Qt::CaseInsensitive) == 0;
        } else {
            const qsizetype eq = content.indexOf('=');
            if (eq < 0)
                return std::nullopt;
            const QByteArray name = trimBlanks(content.left(eq));
            if (name.isEmpty())
                return std::nullopt;
            line.topLevel = topLevel;
            line.name = QString::fromUtf8(name);
            line.rawValue = trimBlanks(content.mid(eq + 1));
        }
        text.m_lines.append(line);
    }
    return text;
}

QString StoreText::findName(const QString &name) const
{
    QString loose;
    for (const Line &l : m_lines) {
        if (!l.topLevel)
            continue;
        if (l.name == name)
            return name;
        if (loose.isEmpty() && l.name.compare(name, Qt::CaseInsensitive) == 0)
            loose = l.name;
    }
    return loose;
}

std::optional<StoreText::Value> StoreText::value(const QString &name) const
{
    const QString stored = findName(name);
    if (stored.isEmpty())
        return std::nullopt;
    // A name given twice: the last line wins, as in Qt's INI reader.
    const Line *found = nullptr;
    for (const Line &l : m_lines)
        if (l.topLevel && l.name == stored)
            found = &l;
    return decodeValue(found->rawValue);
}

QStringList StoreText::names() const
{
    QStringList out;
    for (const Line &l : m_lines)
        if (l.topLevel && !out.contains(l.name))
            out << l.name;
    return out;
}

qsizetype StoreText::insertAfter() const
{
    qsizetype lastValue = -1, general = -1, beforeFirstSection = -1;
    bool inSection = false;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines[i];
        if (l.topLevel)
            lastValue = i;
        const QByteArray t = trimBlanks(l.raw);
        if (t.startsWith('[')) {
            if (general < 0 && trimBlanks(t.mid(1, t.size() - 2)).compare("General", Qt::CaseInsensitive) == 0)
                general = i;
            inSection = true;
        } else if (!inSection) {
            beforeFirstSection = i;
        }
    }
    if (lastValue >= 0)
        return lastValue;
    if (general >= 0)
        return general;
    return beforeFirstSection;
}

bool StoreText::set(const QString &name, const QString &value)
{
    if (!validName(name))
        return false;
    Line line;
    line.topLevel = true;
    line.name = name;
    line.rawValue = encodeValue(value);
    line.raw = name.toUtf8() + '=' + line.rawValue;
    line.eol = "\n";
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_lines.size();) {
        if (m_lines[i].topLevel && m_lines[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            if (at < 0) {
                at = i;
                line.eol = m_lines[i].eol.isEmpty() ? QByteArray() : m_lines[i].eol;
                m_lines[i] = line;
                ++i;
            } else {
                m_lines.removeAt(i);
            }
        } else {
            ++i;
        }
    }
    if (at >= 0)
        return true;
    const qsizetype after = insertAfter();
    if (after >= 0 && m_lines[after].eol.isEmpty())
        m_lines[after].eol = "\n";
    if (after >= 0 && m_lines[after].eol == "\r\n")
        line.eol = "\r\n";
    m_lines.insert(after + 1, line);
    return true;
}

QByteArray StoreText::bytes() const
{
    QByteArray out;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        out += m_lines[i].raw;
        // A line that was last and got a follower needs its break.
        out += m_lines[i].eol.isEmpty() && i + 1 < m_lines.size() ? QByteArray("\n") : m_lines[i].eol;
    }
    return out;
}

} // namespace orva
