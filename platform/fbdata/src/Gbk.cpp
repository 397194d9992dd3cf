#include "fbdata/Gbk.h"

#include "fbdata/Error.h"

#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>

namespace fbd::gbk {

namespace {

// iconv descriptors are costly to open; the layer runs on one thread, so
// one pair per thread is kept for the life of the process.
struct Converters
{
    iconv_t toGbk = iconv_open("GBK", "UTF-8");
    iconv_t fromGbk = iconv_open("UTF-8", "GBK");
    ~Converters()
    {
        if (toGbk != iconv_t(-1))
            iconv_close(toGbk);
        if (fromGbk != iconv_t(-1))
            iconv_close(fromGbk);
    }
};

Converters &converters()
{
    thread_local Converters c;
    if (c.toGbk == iconv_t(-1) || c.fromGbk == iconv_t(-1))
        throw Error(QStringLiteral("系统缺少 GBK 字符集转换 (iconv)"));
    return c;
}

// Converts one chunk; returns false when a character has no GBK form.
bool convertToGbk(const QByteArray &utf8, QByteArray &out)
{
    iconv_t cd = converters().toGbk;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.resize(utf8.size() + 4);
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    char *o = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
            if (errno == E2BIG) {
                const qsizetype used = o - out.data();
                out.resize(out.size() * 2);
                o = out.data() + used;
                outLeft = size_t(out.size() - used);
                continue;
            }
            return false;
        }
    }
    out.resize(o - out.data());
    return true;
}

} // namespace

QByteArray encode(const QString &text, const QString &what)
{
    QByteArray out;
    if (text.isEmpty())
        return out;
    // ASCII passes unchanged; most codes and numbers never reach iconv.
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.toLatin1();
    if (!convertToGbk(text.toUtf8(), out)) {
        QString bad;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
            const QString ch = text.mid(i, n);
            QByteArray tmp;
            if (!convertToGbk(ch.toUtf8(), tmp)) {
                bad = ch;
                break;
            }
            i += n - 1;
        }
        const QString who = what.isEmpty() ? QString() : QStringLiteral("“%1”").arg(what);
        throw Error(QStringLiteral("%1含有 GBK 字符集不能保存的字符“%2”").arg(who, bad));
    }
    return out;
}

QString decode(const char *data, qsizetype size, bool *exact)
{
    if (exact)
        *exact = true;
    if (size <= 0)
        return QString();
    bool ascii = true;
    for (qsizetype i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(data, size);

    iconv_t cd = converters().fromGbk;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    QByteArray out;
    out.resize(size * 2 + 4);
    char *in = const_cast<char *>(data);
    size_t inLeft = size_t(size);
    char *o = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
            if (errno == E2BIG) {
                const qsizetype used = o - out.data();
                out.resize(out.size() * 2);
                o = out.data() + used;
                outLeft = size_t(out.size() - used);
                continue;
            }
            // Not GBK: replace the byte and go on.
            if (exact)
                *exact = false;
            if (outLeft < 3) {
                const qsizetype used = o - out.data();
                out.resize(out.size() + 16);
                o = out.data() + used;
                outLeft = size_t(out.size() - used);
            }
            *o++ = char(0xEF);
            *o++ = char(0xBF);
            *o++ = char(0xBD);
            outLeft -= 3;
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    out.resize(o - out.data());
    return QString::fromUtf8(out);
}

bool canEncode(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            QByteArray out;
            return convertToGbk(text.toUtf8(), out);
        }
    return true;
}

namespace {
// GBK holds only characters of the Basic Multilingual Plane; everything
// outside ASCII takes two bytes (the euro sign of code page 936 aside,
// which GBK proper does not have).
inline qsizetype charBytes(QChar c) { return c.unicode() < 0x80 ? 1 : 2; }
} // namespace

qsizetype byteLength(const QString &text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            n += 2;
            ++i;
            continue;
        }
        n += charBytes(c);
    }
    return n;
}

QString truncateToBytes(const QString &text, qsizetype maxBytes)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const qsizetype b = pair ? 2 : charBytes(c);
        if (n + b > maxBytes)
            return text.left(i);
        n += b;
        if (pair)
            ++i;
    }
    return text;
}

} // namespace fbd::gbk
