#pragma once

// The kit owns its file descriptors as the Linux program does.

#include "platform/posix/unique_fd.h"

namespace kit {

using platform::posix::UniqueFd;

} // namespace kit
