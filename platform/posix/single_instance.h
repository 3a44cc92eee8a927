#pragma once

#include "platform/posix/unique_fd.h"
#include "platform/result.h"

#include <string>
#include <vector>

namespace platform::posix {

// The single-instance lock: an exclusive flock on a per-user lock file. The kernel drops the
// lock when the process ends, however it ends, so a crashed instance never blocks the next.
class InstanceLock {
public:
    // Locks slideshow.lock in every place this user's lock can be kept: the runtime directory
    // /run/user/<uid> when it exists and is safe to use, then /tmp/slideshow-<uid> (created if
    // missing). Every instance holds the one in /tmp, which is there at every start, so the
    // answer does not change when the runtime directory appears or vanishes between two
    // starts; the runtime directory's lock keeps the answer when another user has made
    // /tmp/slideshow-<uid> first.
    static platform::Result<InstanceLock> take();

    // Locks <directory>/slideshow.lock. The directory must be a real directory (not a symbolic
    // link) owned by this user and writable by no one else, and the lock file a regular file
    // owned by this user.
    static platform::Result<InstanceLock> take_in(std::string const& directory);

    // Whether this process holds the lock; false when another process holds it.
    bool held() const { return !m_fds.empty(); }

private:
    explicit InstanceLock(std::vector<UniqueFd> fds) : m_fds(std::move(fds)) {}

    static platform::Result<InstanceLock> lock_file(int directory_fd, std::string const& directory);

    std::vector<UniqueFd> m_fds; // the lock files this process holds locked
};

} // namespace platform::posix
