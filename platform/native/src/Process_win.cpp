/*
 * Runs a program with CreateProcessW and waits for it, and looks programs up in PATH. Windows
 * passes one command line rather than a list, so runProgram joins the arguments through quoted(),
 * and the child's parser takes them apart again. The standard streams are handed over as
 * inheritable handles, closed here once the child has ended.
 */
#include "native/Process.h"

#include "WinText.h"

#include <windows.h>

namespace native {

namespace {

// One argument quoted so that the C run-time's parser (CommandLineToArgvW)
// gives it back unchanged.
std::wstring quoted(const std::wstring &arg)
{
    // An empty argument is quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    for (size_t i = 0;; ++i) {
        // Backslashes count as escapes only before a quote, so a run of them is counted first and
        // written once the next character is known: a\b c stays as it is inside the quotes, while
        // a"b c becomes a\"b c.
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++backslashes;
            ++i;
        }
        if (i == arg.size()) {
            // Doubled, so that the last backslash does not escape the closing quote.
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        out += arg[i];
    }
    return out + L"\"";
}

HANDLE openInheritable(const std::filesystem::path &file, bool write)
{
    // TRUE makes the handle inheritable; the child could not use it otherwise.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(file.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &sa, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

int runProgram(const std::vector<std::string> &argv, const std::filesystem::path &outFile,
               const std::filesystem::path &errFile)
{
    if (argv.empty())
        return -1;
    std::wstring commandLine;
    for (const auto &a : argv)
        commandLine += (commandLine.empty() ? L"" : L" ") + quoted(widen(a));
    HANDLE in = openInheritable(L"NUL", false);
    HANDLE out = openInheritable(outFile, true);
    HANDLE err = openInheritable(errFile, true);
    int code = -1;
    if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in;
        si.hStdOutput = out;
        si.hStdError = err;
        PROCESS_INFORMATION pi{};
        const std::wstring program = widen(argv[0]);
        // The command line must be a writable buffer, hence data(), and the TRUE lets the child
        // inherit the three handles.
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &si, &pi)) {
            WaitForSingleObject(pi.hProcess, INFINITE);
            DWORD exitCode = 0;
            if (GetExitCodeProcess(pi.hProcess, &exitCode))
                code = int(exitCode);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }
    for (HANDLE h : {in, out, err})
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    return code;
}

std::filesystem::path findProgram(const std::string &name)
{
    const DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(n, L'\0');
    // The first call counts the closing null, the second does not, so the resize drops it.
    if (n)
        path.resize(GetEnvironmentVariableW(L"PATH", path.data(), n));
    const std::wstring wanted = widen(name);
    size_t from = 0;
    while (from <= path.size()) {
        // The last folder has no semicolon after it and ends at the size; from then passes the
        // size and the loop stops.
        const size_t to = std::min(path.find(L';', from), path.size());
        const std::wstring dir = path.substr(from, to - from);
        from = to + 1;
        if (dir.empty())
            continue;
        // Only a program file: under Wine, PATH also names Linux folders,
        // whose programs (no extension) a Windows program cannot run.
        for (const wchar_t *ext : {L".exe"}) {
            const std::filesystem::path candidate = std::filesystem::path(dir) / (wanted + ext);
            // With an error code, an unreadable folder counts as no match instead of throwing.
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec))
                return candidate;
        }
    }
    return {};
}

void endWithParent() {}

void killThisProcess()
{
    // The code a fast fail leaves (STATUS_STACK_BUFFER_OVERRUN): Windows,
    // and QProcess for a parent, read the end as a crash, as a parent on
    // Linux reads SIGKILL.
    const UINT fastFail = 0xC0000409u;
    TerminateProcess(GetCurrentProcess(), fastFail);
    // Reached only if TerminateProcess fails: this function must not return.
    ExitProcess(fastFail);
}

} // namespace native
