// The console of Windows: text goes out in the console's output code page
// (GetConsoleOutputCP: 936 on a Chinese system, 65001 for UTF-8), or in the
// ANSI code page when the output is a file or a pipe; a password is read
// with the console's echo off.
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

void write(std::FILE *to, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

} // namespace

Terminal::Terminal()
{
    const UINT cp = codePage();
    m_utf8 = cp == CP_UTF8;
    m_codeset = m_utf8 ? QByteArray("UTF-8") : "CP" + QByteArray::number(uint(cp));
}

Terminal::~Terminal() = default;

QByteArray Terminal::encode(const QString &text) const
{
    if (m_utf8 || text.isEmpty())
        return text.toUtf8();
    const UINT cp = codePage();
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    // "?" for what the code page cannot hold, never a look-alike.
    const int n = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), nullptr, 0, "?", nullptr);
    QByteArray out(n, '\0');
    WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), out.data(), n, "?", nullptr);
    return out;
}

QString Terminal::decode(const QByteArray &bytes) const
{
    if (m_utf8 || bytes.isEmpty())
        return QString::fromUtf8(bytes);
    const UINT cp = codePage();
    const int n = MultiByteToWideChar(cp, 0, bytes.constData(), int(bytes.size()), nullptr, 0);
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(cp, 0, bytes.constData(), int(bytes.size()), wide.data(), n);
    return QString::fromWCharArray(wide.data(), n);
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
    return _isatty(_fileno(stdin));
}

QString Terminal::ask(const QString &prompt, bool echo) const
{
    error(prompt);
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    const bool quiet = !echo && GetConsoleMode(in, &saved);
    if (quiet)
        SetConsoleMode(in, saved & ~DWORD(ENABLE_ECHO_INPUT));
    QByteArray line;
    for (;;) {
        const int c = std::fgetc(stdin);
        if (c == EOF || c == '\n')
            break;
        line.append(char(c));
    }
    if (quiet) {
        SetConsoleMode(in, saved);
        error(QStringLiteral("\n"));
    }
    if (line.endsWith('\r'))
        line.chop(1);
    const QString answer = decode(line);
    line.fill('\0');
    return answer;
}

} // namespace orva::dbcheck
