#pragma once

#include "platform/result.h"

#include <string>
#include <string_view>

namespace platform::win32 {

// The program's text is UTF-8; the wide Windows API takes UTF-16.
Result<std::wstring> to_utf16(std::string_view text);

// Invalid UTF-16 (a lone surrogate) becomes U+FFFD rather than an error, since this text only
// goes into error reports.
std::string to_utf8(std::wstring_view text);

} // namespace platform::win32
