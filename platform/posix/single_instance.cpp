#include "platform/posix/single_instance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::posix {

using platform::Error;
using platform::Result;

namespace {

constexpr char const* step = "testing for another instance";
constexpr char const* lock_name = "slideshow.lock";

Error system_error(std::string what) {
    return Error{step, std::move(what) + ": " + std::strerror(errno)};
}

// A directory fit to hold the lock: ours, and no one else may add or swap files in it.
bool is_private_directory(struct stat const& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens `directory` without following a symbolic link in its last component, so that the
// checks on the open descriptor hold for the directory the lock file is then made in.
Result<UniqueFd> open_private_directory(std::string const& directory) {
    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return system_error("opening " + directory);
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0)
        return system_error("examining " + directory);
    if (!is_private_directory(info))
        return Error{step,
                     directory + " is not a directory owned by this user and writable only by it"};
    return fd;
}

} // namespace

// The places are locked in one order, each only after the one before it was won, so that of
// processes starting together the one that wins the last place runs and every other sees it:
// none gives up on a place held by another that gives up in turn.
Result<InstanceLock> InstanceLock::take() {
    auto const uid = std::to_string(::geteuid());
    std::vector<UniqueFd> locks;
    std::string const runtime = "/run/user/" + uid;
    if (auto directory = open_private_directory(runtime)) {
        auto lock = lock_file(directory->get(), runtime);
        if (!lock)
            return lock.error();
        if (!lock->held())
            return lock;
        locks = std::move(lock->m_fds);
    }
    std::string const shared = "/tmp/slideshow-" + uid;
    auto lock = ::mkdir(shared.c_str(), S_IRWXU) != 0 && errno != EEXIST
                    ? Result<InstanceLock>(system_error("creating " + shared))
                    : take_in(shared);
    if (!lock) {
        // Another user can make /tmp/slideshow-<uid> first; the runtime directory then
        // holds the lock alone.
        if (!locks.empty())
            return InstanceLock(std::move(locks));
        return lock.error();
    }
    if (!lock->held())
        return lock;
    for (UniqueFd& fd : lock->m_fds)
        locks.push_back(std::move(fd));
    return InstanceLock(std::move(locks));
}

Result<InstanceLock> InstanceLock::take_in(std::string const& directory) {
    auto fd = open_private_directory(directory);
    if (!fd)
        return fd.error();
    return lock_file(fd->get(), directory);
}

Result<InstanceLock> InstanceLock::lock_file(int directory_fd, std::string const& directory) {
    std::string const path = directory + "/" + lock_name;
    UniqueFd fd(::openat(directory_fd, lock_name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                         S_IRUSR | S_IWUSR));
    if (!fd)
        return system_error("opening " + path);
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0)
        return system_error("examining " + path);
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return Error{step, path + " is not a regular file owned by this user"};
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return InstanceLock({});
        if (errno != EINTR)
            return system_error("locking " + path);
    }
    std::vector<UniqueFd> locks;
    locks.push_back(std::move(fd));
    return InstanceLock(std::move(locks));
}

} // namespace platform::posix
