/*
 * Sends text to the terminal and reads answers from it, in the encoding the locale names. The
 * constructor settles that encoding once, and both directions depend on it: output is encoded and
 * then flushed, input is collected as raw bytes and decoded only when the line is complete. UTF-8
 * bypasses iconv; other encodings pass through UTF-8 bytes on the way to or from QString.
 */
#include "Terminal.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

namespace orva::dbcheck {

namespace {

// Converts all of `in` from one encoding to another; what the target
// cannot hold is replaced ("//TRANSLIT", else "?").
QByteArray convert(const QByteArray &in, const char *to, const char *from)
{
    iconv_t cd = iconv_open(to, from);
    // Without a converter for this pair, the bytes go through unchanged.
    if (cd == iconv_t(-1))
        return in;
    QByteArray out;
    // A first guess only: 10 bytes in give 56 bytes of room, and E2BIG below doubles it.
    out.resize(in.size() * 4 + 16);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1))
            break;
        if (errno == E2BIG) {
            // Resizing may move the buffer, so the write position is kept as an offset and the
            // pointer rebuilt from it.
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = size_t(out.size() - used);
            continue;
        }
        // A sequence that cannot be converted: one byte becomes "?".
        if (dstLeft == 0)
            continue;
        *dst++ = '?';
        --dstLeft;
        ++src;
        --srcLeft;
    }
    // A null input makes iconv write whatever returns a stateful encoding to its initial state.
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.resize(dst - out.data());
    iconv_close(cd);
    return out;
}

void write(std::FILE *to, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

} // namespace

Terminal::Terminal()
{
    std::setlocale(LC_ALL, "");
    m_codeset = QByteArray(nl_langinfo(CODESET));
    const QByteArray upper = m_codeset.toUpper();
    // The C and POSIX locales name ASCII only, which cannot show Chinese at
    // all: UTF-8 then, as most terminals of today take.
    if (upper == "UTF-8" || upper == "UTF8" || upper == "ANSI_X3.4-1968" || upper == "ASCII" || upper.isEmpty())
        m_codeset = "UTF-8";
    // Compared after the aliases are unified, so a locale reporting "utf8" also skips iconv.
    m_utf8 = m_codeset == "UTF-8";
}

Terminal::~Terminal() = default;

QByteArray Terminal::encode(const QString &text) const
{
    const QByteArray utf8 = text.toUtf8();
    return m_utf8 ? utf8 : convert(utf8, (m_codeset + "//TRANSLIT").constData(), "UTF-8");
}

QString Terminal::decode(const QByteArray &bytes) const
{
    return QString::fromUtf8(m_utf8 ? bytes : convert(bytes, "UTF-8", m_codeset.constData()));
}

void Terminal::out(const QString &text) const
{
    write(stdout, encode(text));
}

void Terminal::error(const QString &text) const
{
    write(stderr, encode(text));
}

bool Terminal::interactive() const
{
    return isatty(STDIN_FILENO);
}

QString Terminal::ask(const QString &prompt, bool echo) const
{
    error(prompt);
    termios saved{};
    const bool quiet = !echo && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= tcflag_t(~ECHO);
        // ECHONL still shows the Enter key, so later output starts on a new line.
        silent.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    QByteArray line;
    for (;;) {
        char c = 0;
        // Unbuffered single bytes leave anything after the newline for the next question.
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // End of input or a read error also ends the answer, which may then be empty.
        if (n <= 0 || c == '\n')
            break;
        line.append(c);
    }
    if (quiet)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (line.endsWith('\r'))
        line.chop(1);
    const QString answer = decode(line);
    line.fill('\0');
    return answer;
}

} // namespace orva::dbcheck
