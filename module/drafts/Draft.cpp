/*
 * Turns a draft into the bytes of its file and back, and makes the digests by which pictures are
 * compared. encode() serialises the fields first and then wraps them in header and digest;
 * decode() checks that wrapping from the outside in (magic, version, length, digest) before it
 * reads a single field. Both sides rely on the same header constants and the same order of fields,
 * so a change to the fields has to be made in both, together with kFormatVersion.
 */
#include "Draft.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

namespace orva::drafts {

namespace {

const QByteArray kMagic = QByteArrayLiteral("ORVADRAFT\n");
constexpr int kDigestBytes = 32;
// The 10 is the length of kMagic. The header is thus 22 bytes, and the shortest input decode()
// looks into has 22 + 32 = 54.
constexpr qint64 kHeaderBytes = 10 + 4 + 8;

QByteArray digestOf(const QByteArray &bytes, qsizetype from, qsizetype count)
{
    return QCryptographicHash::hash(QByteArrayView(bytes).sliced(from, count), QCryptographicHash::Sha256);
}

} // namespace

QByteArray encode(const Draft &d)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        // Fixed, and the same in decode(), so that a build with a newer Qt still writes and reads
        // the same encoding.
        out.setVersion(QDataStream::Qt_6_4);
        out << d.location << d.table << d.key << d.started << d.written << d.writer << d.newRecord << d.base
            << d.baseRaw << d.entered << d.pending << d.pictures << d.pictureBase << d.extra;
    }
    QByteArray bytes = kMagic;
    char word[8];
    qToBigEndian<quint32>(kFormatVersion, word);
    bytes.append(word, 4);
    qToBigEndian<quint64>(quint64(payload.size()), word);
    bytes.append(word, 8);
    bytes += payload;
    bytes += digestOf(bytes, kMagic.size(), bytes.size() - kMagic.size());
    return bytes;
}

bool decode(const QByteArray &bytes, Draft &d, QString *why)
{
    auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (bytes.size() < kHeaderBytes + kDigestBytes || !bytes.startsWith(kMagic))
        return fail(QStringLiteral("不是草稿文件，或文件不完整 (%1 bytes, no draft header)").arg(bytes.size()));
    const quint32 version = qFromBigEndian<quint32>(bytes.constData() + kMagic.size());
    const quint64 length = qFromBigEndian<quint64>(bytes.constData() + kMagic.size() + 4);
    if (version != kFormatVersion)
        return fail(QStringLiteral("草稿文件的格式版本是 %1，本程序只读版本 %2").arg(version).arg(kFormatVersion));
    // Compared before the cast to qsizetype below, so a huge stated length cannot reach sliced().
    // A file of 154 bytes must state 154 - 22 - 32 = 100.
    if (length != quint64(bytes.size() - kHeaderBytes - kDigestBytes))
        return fail(QStringLiteral("草稿文件不完整 (payload %1 of %2 bytes)")
                        .arg(bytes.size() - kHeaderBytes - kDigestBytes)
                        .arg(length));
    const qsizetype end = bytes.size() - kDigestBytes;
    if (digestOf(bytes, kMagic.size(), end - kMagic.size()) != bytes.sliced(end))
        return fail(QStringLiteral("草稿文件的校验和不符，文件已损坏或被改动 (SHA-256 mismatch)"));
    QByteArray payload = bytes.sliced(kHeaderBytes, qsizetype(length));
    QDataStream in(&payload, QIODevice::ReadOnly);
    in.setVersion(QDataStream::Qt_6_4);
    // Filled apart from d, which keeps its old value on every failure.
    Draft r;
    in >> r.location >> r.table >> r.key >> r.started >> r.written >> r.writer >> r.newRecord >> r.base >> r.baseRaw
        >> r.entered >> r.pending >> r.pictures >> r.pictureBase >> r.extra;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return fail(QStringLiteral("草稿文件的内容无法读出 (QDataStream status %1)").arg(int(in.status())));
    d = std::move(r);
    return true;
}

QByteArray pictureDigest(const QByteArray &jpeg)
{
    if (jpeg.isEmpty())
        return QByteArray();
    return QCryptographicHash::hash(jpeg, QCryptographicHash::Sha256);
}

} // namespace orva::drafts
