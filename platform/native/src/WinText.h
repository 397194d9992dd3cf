/*
 * Converts with explicit lengths, so NULs inside a text survive and the results count no
 * terminator. Each conversion calls the system twice, first for the size, then for the text.
 */
#pragma once
// Text helpers of the Windows seams: UTF-8 and UTF-16, the system's
// message for an error code.
#include <string>

#include <windows.h>

namespace native {

inline std::wstring widen(const std::string &utf8)
{
    // The system call treats a length of zero as an error, so empty text is answered here.
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

inline std::string narrow(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

inline std::string systemMessage(DWORD code)
{
    // FormatMessageW allocates the buffer itself and stores its address here; LocalFree must
    // release it.
    wchar_t *buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    std::string out = narrow(text);
    // Code 5 gives "Access is denied. (error 5)" on an English system; a code without a text gives
    // just "(error 5)".
    out += (out.empty() ? "" : " ") + std::string("(error ") + std::to_string(code) + ")";
    return out;
}

} // namespace native
