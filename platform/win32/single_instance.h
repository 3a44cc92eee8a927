#pragma once

#include "platform/platform.h"
#include "platform/win32/unique_handle.h"

namespace platform::win32 {

// Claims this program's per-user instance mutex. The claim is made before the test, so two
// processes starting together cannot both see themselves as the first. The returned handle
// keeps the mutex in existence: hold it for the whole life of the process.
struct InstanceClaim {
    UniqueKernelHandle mutex;
    InstanceTest test = InstanceTest::NoOtherInstance;
};

Result<InstanceClaim> claim_instance();

} // namespace platform::win32
