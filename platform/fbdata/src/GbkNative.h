#pragma once
// The platform's own GBK converter, behind the codec of fbdata/Gbk.h: glibc
// iconv on Linux, code page 936 on Windows. Both give exactly the same
// bytes and the same text for every input, so a database written by one
// build reads the same on the other.
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace fbd::gbk::native {

// Converts `text` (no unpaired surrogates: the caller refuses those) to
// GBK into `out`. False when a character has no GBK form; `out` is then
// unspecified. Throws fbd::Error when the platform offers no converter.
bool encode(QStringView text, QByteArray &out);

// Decodes GBK bytes. A byte that does not begin a GBK character decodes as
// U+FFFD and decoding goes on with the byte after it; `exact` is set to
// false when that happened.
QString decode(const char *data, qsizetype size, bool &exact);

} // namespace fbd::gbk::native
