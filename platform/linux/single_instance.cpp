/*
 * Tells whether another process of the same user is running by trying for an exclusive flock
 * without waiting. The directory is opened and checked first, and the lock file is then opened
 * relative to that descriptor, so both steps concern the same directory even if its path changes
 * meanwhile. A lock held elsewhere is a successful result with an empty descriptor; an Error means
 * the question could not be answered.
 */
#include "platform/linux/single_instance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::linux {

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
    // Mode 0755 passes; 0775 fails on the group write bit.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens `directory` without following a symbolic link in its last component, so that the
// checks on the open descriptor hold for the directory the lock file is then made in.
Result<UniqueFd> open_private_directory(std::string const& directory) {
    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return system_error("opening " + directory);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return system_error("examining " + directory);
    if (!is_private_directory(info))
        return Error{step,
                     directory + " is not a directory owned by this user and writable only by it"};
    return fd;
}

} // namespace

Result<InstanceLock> InstanceLock::take() {
    auto const uid = std::to_string(::geteuid());
    std::string const runtime = "/run/user/" + uid;
    // A runtime directory that is missing or unfit leads quietly to the fallback, but once it is
    // open, a failure to lock in it is returned and /tmp is not tried.
    if (auto fd = open_private_directory(runtime))
        return lock_file(fd->get(), runtime);
    std::string const fallback = "/tmp/slideshow-" + uid;
    // An existing entry is accepted here whoever made it, because take_in then checks its type,
    // owner and mode.
    if (::mkdir(fallback.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return system_error("creating " + fallback);
    return take_in(fallback);
}

Result<InstanceLock> InstanceLock::take_in(std::string const& directory) {
    auto fd = open_private_directory(directory);
    if (!fd)
        return fd.error();
    return lock_file(fd->get(), directory);
}

Result<InstanceLock> InstanceLock::lock_file(int directory_fd, std::string const& directory) {
    std::string const path = directory + "/" + lock_name;
    // A flock belongs to the open file description, so a program started from this one would keep
    // the lock alive if it inherited the descriptor; O_CLOEXEC prevents that.
    UniqueFd fd(::openat(directory_fd, lock_name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                         S_IRUSR | S_IWUSR));
    if (!fd.valid())
        return system_error("opening " + path);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return system_error("examining " + path);
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return Error{step, path + " is not a regular file owned by this user"};
    // A signal can interrupt the call even with LOCK_NB, so EINTR tries again.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return InstanceLock(UniqueFd{});
        if (errno != EINTR)
            return system_error("locking " + path);
    }
    return InstanceLock(std::move(fd));
}

} // namespace platform::linux
