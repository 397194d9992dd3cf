// GBK through glibc's iconv.
#include "GbkNative.h"

#include "fbdata/Error.h"

#include <cerrno>
#include <iconv.h>

namespace fbd::gbk::native {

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
    // A failed open leaves iconv_t(-1), so the pair is tested at each call and a thread with
    // either half missing gets this error every time.
    if (c.toGbk == iconv_t(-1) || c.fromGbk == iconv_t(-1))
        throw Error(QStringLiteral("系统缺少 GBK 字符集转换 (iconv)"));
    return c;
}

} // namespace

bool encode(QStringView text, QByteArray &out)
{
    const QByteArray utf8 = text.toUtf8();
    iconv_t cd = converters().toGbk;
    // A call with null buffers puts the shared descriptor back in its initial state, so nothing
    // from an earlier text that failed midway leaks into this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // GBK needs no more bytes than UTF-8 does: a three-byte Chinese character becomes two.
    out.resize(utf8.size() + 4);
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    char *o = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
            // iconv has already advanced in and inLeft past what it converted, so the loop resumes
            // there. The output pointer is rebuilt from its offset because resize may move the
            // buffer.
            if (errno == E2BIG) {
                const qsizetype used = o - out.data();
                out.resize(out.size() * 2);
                o = out.data() + used;
                outLeft = size_t(out.size() - used);
                continue;
            }
            // On failure out still has its working size and partial content; it is meaningful only
            // when true is returned.
            return false;
        }
    }
    out.resize(o - out.data());
    return true;
}

QString decode(const char *data, qsizetype size, bool &exact)
{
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
            // Not GBK (or cut short at the end): replace the byte and go on.
            exact = false;
            // Replacements can outgrow the first guess: ten bad bytes need 30 bytes of output,
            // while size * 2 + 4 gives 24.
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
            // Skipping a single byte keeps a good one behind it: FF 41 gives U+FFFD and then A.
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    out.resize(o - out.data());
    return QString::fromUtf8(out);
}

} // namespace fbd::gbk::native
