// GBK through Windows' code page 936.
//
// Code page 936 is GBK with one difference: it also maps the user-defined
// areas of GBK (AAA1-AFFE, F8A1-FEFE, A140-A7A0) and some unassigned cells
// to Unicode's private-use area U+E000-U+F8FF, 2,149 characters in all,
// which glibc's GBK refuses. Those are refused here too, both ways, so the
// two builds store and read exactly the same bytes. Everything else,
// the euro sign at 0x80 included, is the same in both.
#include "GbkNative.h"

#include <windows.h>

namespace fbd::gbk::native {

namespace {

constexpr UINT kGbk = 936;

constexpr bool isPrivateUse(char16_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// One GBK character from `p` (two bytes available from a lead byte, or a
// single byte); its UTF-16 unit, or 0 when the bytes begin no character.
char16_t decodeOne(const unsigned char *p, qsizetype left, int &length)
{
    const unsigned char b = p[0];
    if (b < 0x80) {
        length = 1;
        return char16_t(b);
    }
    if (b == 0x80) {
        length = 1;
        return u'\u20AC';
    }
    if (b == 0xFF || left < 2)
        return 0;
    wchar_t w[2] = {};
    const int n = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, reinterpret_cast<const char *>(p), 2, w, 2);
    if (n != 1 || isPrivateUse(char16_t(w[0])) || w[0] < 0x80)
        return 0;
    length = 2;
    return char16_t(w[0]);
}

} // namespace

bool encode(QStringView text, QByteArray &out)
{
    for (QChar c : text)
        if (isPrivateUse(c.unicode()))
            return false;
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    const int length = int(text.size());
    out.resize(qsizetype(length) * 2 + 4);
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide, length, out.data(), int(out.size()),
                                      nullptr, &usedDefault);
    if (n <= 0 || usedDefault)
        return false;
    out.resize(n);
    return true;
}

QString decode(const char *data, qsizetype size, bool &exact)
{
    // Whole text first: most stored text is valid GBK.
    QString text(size, Qt::Uninitialized);
    const int n = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, data, int(size),
                                      reinterpret_cast<wchar_t *>(text.data()), int(text.size()));
    if (n > 0) {
        text.resize(n);
        bool privateUse = false;
        for (QChar c : text)
            if (isPrivateUse(c.unicode())) {
                privateUse = true;
                break;
            }
        if (!privateUse)
            return text;
    }
    // Character by character: a byte that begins no character becomes
    // U+FFFD and the next byte is looked at afresh, as iconv's caller does.
    text.clear();
    text.reserve(size);
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    for (qsizetype i = 0; i < size;) {
        int length = 0;
        const char16_t c = decodeOne(p + i, size - i, length);
        if (length == 0) {
            exact = false;
            text += QChar(u'\uFFFD');
            ++i;
            continue;
        }
        text += QChar(c);
        i += length;
    }
    return text;
}

} // namespace fbd::gbk::native
