#pragma once

#include "platform/result.h"

#include <string>
#include <windows.h>

namespace platform::win32 {

// The system's own text for an error code (a GetLastError value or an HRESULT), followed by
// the code itself, e.g. "Access is denied. (error 5)" or "... (HRESULT 0x88982F50)".
std::string system_error_text(DWORD code);
std::string hresult_text(HRESULT result);

// The Error for a failed call that reported its reason through GetLastError.
Error last_error(std::string step);
Error hresult_error(std::string step, HRESULT result);

} // namespace platform::win32
