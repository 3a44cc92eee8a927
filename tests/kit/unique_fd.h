#pragma once

// The kit owns its file descriptors as the Linux program does.

#include "platform/x11/unique_fd.h"

namespace kit {

using platform::x11::UniqueFd;

} // namespace kit
