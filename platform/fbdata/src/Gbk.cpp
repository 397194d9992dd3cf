#include "fbdata/Gbk.h"

#include "fbdata/Error.h"

#include "GbkNative.h"

namespace fbd::gbk {

namespace {

// A surrogate without its partner is no character at all; UTF-8 has no form
// for it either (Qt would write "?" in its place).
bool hasUnpairedSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return true;
    }
    return false;
}

// Converts one chunk; returns false when a character has no GBK form.
bool convertToGbk(QStringView text, QByteArray &out)
{
    if (hasUnpairedSurrogate(text))
        return false;
    return native::encode(text, out);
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
    if (!convertToGbk(text, out)) {
        QString bad;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype n =
                (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
            const QString ch = text.mid(i, n);
            QByteArray tmp;
            if (!convertToGbk(ch, tmp)) {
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

    bool allDecoded = true;
    QString text = native::decode(data, size, allDecoded);
    if (exact)
        *exact = allDecoded;
    return text;
}

bool canEncode(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            QByteArray out;
            return convertToGbk(text, out);
        }
    return true;
}

namespace {
// GBK holds only characters of the Basic Multilingual Plane; everything
// outside ASCII takes two bytes, but the euro sign, which is the single
// byte 0x80.
inline qsizetype charBytes(QChar c) { return c.unicode() < 0x80 || c.unicode() == 0x20AC ? 1 : 2; }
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
