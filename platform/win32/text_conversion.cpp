/*
 * Converts between UTF-8 and UTF-16 with two system calls each way: one to measure, one to fill a
 * string of that size. to_utf16() reports bad input as an Error, while to_utf8() returns an empty
 * string on failure.
 */
#include "platform/win32/text_conversion.h"

#include "platform/win32/system_error.h"

#include <climits>
#include <windows.h>

namespace platform::win32 {

Result<std::wstring> to_utf16(std::string_view text) {
    // The system call treats a length of zero as an error, so empty text is answered here.
    if (text.empty())
        return std::wstring{};
    if (text.size() > INT_MAX)
        return Error{"converting text to UTF-16", "the text is too long"};
    int const length = static_cast<int>(text.size());
    // With an explicit length no terminator is counted: the two bytes of "é" need one wchar_t.
    int const needed =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed <= 0)
        return last_error("converting text to UTF-16");
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                            needed) != needed)
        return last_error("converting text to UTF-16");
    return wide;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX)
        return {};
    int const length = static_cast<int>(text.size());
    int const needed =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return {};
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr,
                            nullptr) != needed)
        return {};
    return narrow;
}

} // namespace platform::win32
