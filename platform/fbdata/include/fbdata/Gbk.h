#pragma once
// The one place where text changes between Unicode and the GBK bytes the
// database stores. A character that GBK cannot hold is an error, never a
// silent substitute.
#include "fbdata/Export.h"

#include <QByteArray>
#include <QString>

namespace fbd::gbk {

// Encodes text as GBK. Throws fbd::Error naming `what` (a field or parameter)
// when a character has no GBK form.
FBDATA_EXPORT QByteArray encode(const QString &text, const QString &what = QString());

// Decodes GBK bytes. Each byte that does not begin a GBK character decodes
// as U+FFFD (the mark of bytes that cannot be shown); `exact`, when given,
// tells whether every byte decoded (false when any U+FFFD stands for one).
FBDATA_EXPORT QString decode(const char *data, qsizetype size, bool *exact = nullptr);
inline QString decode(const QByteArray &bytes, bool *exact = nullptr)
{
    return decode(bytes.constData(), bytes.size(), exact);
}

// The character that marks an undecodable byte in decoded text. GBK has no
// form for it, so text read from the database holds it only for such bytes.
inline constexpr char16_t kUndecodedMark = u'\uFFFD';

// True when every character of `text` has a GBK form.
FBDATA_EXPORT bool canEncode(const QString &text);

// Number of GBK bytes `text` takes (two per Chinese character). Characters
// without a GBK form count two bytes each.
FBDATA_EXPORT qsizetype byteLength(const QString &text);

// The longest prefix of `text` that fits into `maxBytes` GBK bytes without
// splitting a character.
FBDATA_EXPORT QString truncateToBytes(const QString &text, qsizetype maxBytes);

} // namespace fbd::gbk
