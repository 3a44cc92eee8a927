#pragma once

#include "platform/unique_handle.h"

#include <unistd.h>

namespace platform::posix {

struct FdTraits {
    using Handle = int;
    static Handle invalid() { return -1; }
    static void close(Handle fd) { ::close(fd); }
};

// A file descriptor, closed when it goes.
using UniqueFd = UniqueHandle<FdTraits>;

} // namespace platform::posix
