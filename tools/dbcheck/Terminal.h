#pragma once
// The terminal the command runs in: text goes out in the terminal's own
// encoding (Linux: the locale's, as nl_langinfo(CODESET) names it: GBK,
// GB18030, UTF-8 ...; Windows: the console's code page, 936 on a Chinese
// system), and answers are read from it, a password without echo.
// Terminal_posix.cpp, Terminal_win.cpp.
#include <QByteArray>
#include <QString>

namespace orva::dbcheck {

class Terminal
{
public:
    // Takes the locale from the environment (LC_ALL, LC_CTYPE, LANG).
    Terminal();
    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // The encoding written: the locale's, or UTF-8 when the locale names
    // none beyond ASCII (the C locale of a bare shell).
    QByteArray encoding() const { return m_codeset; }
    // `text` in that encoding; a character it cannot hold becomes "?".
    QByteArray encode(const QString &text) const;
    QString decode(const QByteArray &bytes) const;

    void out(const QString &text) const;   // standard output
    void error(const QString &text) const; // standard error

    // Whether the standard input is a terminal that can be asked.
    bool interactive() const;
    // Shows `prompt` on standard error and reads one line from the
    // standard input; without echo unless `echo`. The line's end is not
    // part of the answer.
    QString ask(const QString &prompt, bool echo) const;

private:
    QByteArray m_codeset;
    bool m_utf8 = true;
};

} // namespace orva::dbcheck
