// The console on Windows: its output code page (936 on a Chinese system,
// 65001 for UTF-8; the system's ANSI code page when there is no console),
// and the console mode for a password typed without echo.
#include "Terminal.h"

#include <cstdio>

#include <io.h>
#include <windows.h>

namespace orva::dbcheck {

namespace {

UINT codePage()
{
    const UINT cp = GetConsoleOutputCP();
    return cp ? cp : GetACP();
}

QByteArray nameOf(UINT cp)
{
    return cp == CP_UTF8 ? QByteArray("UTF-8") : QByteArray("CP") + QByteArray::number(uint(cp));
}

// The byte count is passed explicitly, so the text needs no terminating null. The flush makes a
// prompt without a newline appear before the program waits for input.
void write(std::FILE *to, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

} // namespace

Terminal::Terminal()
{
    m_codeset = nameOf(codePage());
    m_utf8 = m_codeset == "UTF-8";
}

Terminal::~Terminal() = default;

QByteArray Terminal::encode(const QString &text) const
{
    // UTF-8 needs no Windows call. Empty text also leaves here, because WideCharToMultiByte treats
    // a length of 0 as an error.
    if (m_utf8 || text.isEmpty())
        return text.toUtf8();
    const UINT cp = codePage();
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    // Called twice: with no buffer it returns the byte count, then it fills a buffer of that size.
    // On code page 936, 用户 is 2 UTF-16 units and gives n = 4. The explicit length keeps a
    // terminating null out of the result.
    const int n = WideCharToMultiByte(cp, 0, wide, int(text.size()), nullptr, 0, "?", nullptr);
    QByteArray out(n, '\0');
    WideCharToMultiByte(cp, 0, wide, int(text.size()), out.data(), n, "?", nullptr);
    return out;
}

QString Terminal::decode(const QByteArray &bytes) const
{
    if (m_utf8 || bytes.isEmpty())
        return QString::fromUtf8(bytes);
    const UINT cp = codePage();
    // Same two steps in reverse: the 4 bytes of 用户 on code page 936 give n = 2 units.
    const int n = MultiByteToWideChar(cp, 0, bytes.constData(), int(bytes.size()), nullptr, 0);
    QString out(n, Qt::Uninitialized);
    MultiByteToWideChar(cp, 0, bytes.constData(), int(bytes.size()), reinterpret_cast<wchar_t *>(out.data()), n);
    return out;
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
    return _isatty(_fileno(stdin)) != 0;
}

QString Terminal::ask(const QString &prompt, bool echo) const
{
    // The prompt goes to stderr, so redirected stdout holds only the program's results.
    error(prompt);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    // GetConsoleMode fails when stdin is a file or pipe; quiet is then false and no mode is
    // changed or restored.
    const bool quiet = !echo && GetConsoleMode(input, &saved);
    if (quiet)
        SetConsoleMode(input, saved & ~DWORD(ENABLE_ECHO_INPUT));
    QByteArray line;
    // c stays an int so that the byte 0xFF is not mistaken for EOF. End of input returns what was
    // read so far, possibly an empty string.
    for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin))
        line.append(char(c));
    if (quiet) {
        SetConsoleMode(input, saved);
        // With echo off the user's Enter was not shown either, so the line is ended here.
        error(QStringLiteral("\n"));
    }
    if (line.endsWith('\r'))
        line.chop(1);
    // Decoding has to come before the fill, which overwrites the typed bytes in this buffer.
    const QString answer = decode(line);
    line.fill('\0');
    return answer;
}

} // namespace orva::dbcheck
