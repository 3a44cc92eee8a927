#pragma once

#include "platform/platform.h"
#include "platform/win32/handle_traits.h"

#include <optional>
#include <string>
#include <utility>
#include <windows.h>

namespace platform::win32 {

// The single-instance lock: this program's per-user named mutex. The lock is taken before
// the test, so two processes starting together cannot both see themselves as the first. The
// system drops this process's hold on the mutex when it ends, however it ends.
class InstanceLock {
public:
    // Opens or creates the mutex and keeps it in existence while the lock lives: hold the lock
    // for the whole life of the process.
    static Result<InstanceLock> take();

    // Whether this process holds the lock, having made the mutex; false when another process
    // of this user holds it.
    bool held() const { return m_held; }

private:
    InstanceLock(UniqueKernelHandle mutex, bool held) : m_mutex(std::move(mutex)), m_held(held) {}

    UniqueKernelHandle m_mutex;
    bool m_held = false;
};

// The name of this user's instance mutex in this session.
Result<std::wstring> instance_mutex_name();

// What CreateMutexW's outcome says: `created` whether it returned a handle, `last_error` what
// GetLastError said right after it. Nothing when the call failed for a reason of its own.
std::optional<InstanceTest> instance_test_of(bool created, DWORD last_error);

} // namespace platform::win32
