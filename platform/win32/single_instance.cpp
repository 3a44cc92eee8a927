#include "platform/win32/single_instance.h"

#include "platform/win32/system_error.h"

#include <memory>
#include <sddl.h>
#include <string>
#include <windows.h>

namespace platform::win32 {

namespace {

// The current user's SID in its string form, "S-1-5-21-...".
Result<std::wstring> user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return last_error("opening this process's access token");
    UniqueKernelHandle const token_owner(token);

    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return last_error("reading the user of this process's access token");
    // The record holds pointers into itself, so it lives in a buffer aligned for them.
    auto buffer = std::make_unique<std::byte[]>(size);
    if (!GetTokenInformation(token, TokenUser, buffer.get(), size, &size))
        return last_error("reading the user of this process's access token");
    auto const* const user = reinterpret_cast<TOKEN_USER const*>(buffer.get());

    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &text))
        return last_error("converting the user's SID to text");
    UniqueLocalMemory const text_owner(text);
    return std::wstring(text);
}

} // namespace

Result<std::wstring> instance_mutex_name() {
    auto sid = user_sid();
    if (!sid)
        return sid.error();
    // Local\ keeps the name to this session; the SID keeps it to this user.
    return L"Local\\Slideshow.Instance." + *sid;
}

Result<InstanceLock> InstanceLock::take() {
    auto name = instance_mutex_name();
    if (!name)
        return name.error();
    HANDLE const mutex = CreateMutexW(nullptr, FALSE, name->c_str());
    DWORD const error = GetLastError();
    UniqueKernelHandle owner(mutex);
    auto const test = instance_test_of(mutex != nullptr, error);
    if (!test) {
        SetLastError(error);
        return last_error("creating the instance mutex");
    }
    return InstanceLock(std::move(owner), *test == InstanceTest::NoOtherInstance);
}

std::optional<InstanceTest> instance_test_of(bool created, DWORD last_error) {
    if (created)
        return last_error == ERROR_ALREADY_EXISTS ? InstanceTest::AnotherInstanceRunning
                                                  : InstanceTest::NoOtherInstance;
    // The mutex exists but this process may not open it: it was made by this user's instance
    // at another integrity level, whose security keeps lower levels out.
    if (last_error == ERROR_ACCESS_DENIED)
        return InstanceTest::AnotherInstanceRunning;
    return std::nullopt;
}

} // namespace platform::win32
