#pragma once

#include "platform/platform.h"
#include "platform/win32/unique_handle.h"

#include <optional>
#include <string>
#include <windows.h>

namespace platform::win32 {

// Claims this program's per-user instance mutex. The claim is made before the test, so two
// processes starting together cannot both see themselves as the first. The returned handle
// keeps the mutex in existence: hold it for the whole life of the process.
struct InstanceClaim {
    UniqueKernelHandle mutex;
    InstanceTest test = InstanceTest::NoOtherInstance;
};

Result<InstanceClaim> claim_instance();

// The name of this user's instance mutex in this session.
Result<std::wstring> instance_mutex_name();

// What CreateMutexW's outcome says: `created` whether it returned a handle, `last_error` what
// GetLastError said right after it. Nothing when the call failed for a reason of its own.
std::optional<InstanceTest> instance_test_of(bool created, DWORD last_error);

} // namespace platform::win32
