#include "platform/win32/system_error.h"

#include "platform/win32/handle_traits.h"
#include "platform/win32/text_conversion.h"

#include <cstdio>
#include <string_view>

namespace platform::win32 {

namespace {

// FormatMessageW's text for `code`, without its trailing line break; empty if it has none.
std::string message_text(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD const flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives the address of the
    // allocated text, hence the pointer to our pointer.
    DWORD const length =
        FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                       reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    UniqueLocalMemory const owner(buffer);
    if (length == 0 || buffer == nullptr)
        return {};
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.remove_suffix(1);
    return to_utf8(text);
}

std::string with_code(std::string text, char const* format, unsigned long code) {
    char number[32];
    std::snprintf(number, sizeof number, format, code);
    if (text.empty())
        return number;
    return text + " (" + number + ")";
}

} // namespace

std::string system_error_text(DWORD code) {
    return with_code(message_text(code), "error %lu", code);
}

std::string hresult_text(HRESULT result) {
    DWORD const code = static_cast<DWORD>(result);
    return with_code(message_text(code), "HRESULT 0x%08lX", code);
}

Error last_error(std::string step) {
    DWORD const code = GetLastError();
    return Error{std::move(step), system_error_text(code)};
}

Error hresult_error(std::string step, HRESULT result) {
    return Error{std::move(step), hresult_text(result)};
}

} // namespace platform::win32
