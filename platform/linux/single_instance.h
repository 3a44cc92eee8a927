#pragma once

#include "platform/linux/unique_fd.h"
#include "platform/result.h"

#include <string>

namespace platform::linux {

// The single-instance lock: an exclusive flock on a per-user lock file. The kernel drops the
// lock when the process ends, however it ends, so a crashed instance never blocks the next.
class InstanceLock {
public:
    // Locks <dir>/slideshow.lock, where dir is the user's runtime directory /run/user/<uid>
    // when it is safe to use, else /tmp/slideshow-<uid> (created if missing).
    static platform::Result<InstanceLock> take();

    // Locks <directory>/slideshow.lock. The directory must be a real directory (not a symbolic
    // link) owned by this user and writable by no one else, and the lock file a regular file
    // owned by this user.
    static platform::Result<InstanceLock> take_in(std::string const& directory);

    // Whether this process holds the lock; false when another process holds it.
    bool held() const { return m_fd.valid(); }

private:
    explicit InstanceLock(UniqueFd fd) : m_fd(std::move(fd)) {}

    static platform::Result<InstanceLock> lock_file(int directory_fd, std::string const& directory);

    UniqueFd m_fd;
};

} // namespace platform::linux
