#include "platform/linux/shm_segment.h"

#include <cstdint>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace platform::linux {

namespace {

// Detaches and removes a segment the server has not attached.
void discard(XShmSegmentInfo const& info) {
    ::shmdt(info.shmaddr);
    ::shmctl(info.shmid, IPC_RMID, nullptr);
}

} // namespace

std::unique_ptr<ShmSegment> ShmSegment::attach(XDisplay& display, std::size_t size) {
    if (!XShmQueryExtension(display.get()) || !display.is_local())
        return nullptr;
    XShmSegmentInfo info{};
    info.shmid = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (info.shmid < 0)
        return nullptr;
    void* const address = ::shmat(info.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(std::intptr_t{-1})) {
        ::shmctl(info.shmid, IPC_RMID, nullptr);
        return nullptr;
    }
    info.shmaddr = static_cast<char*>(address);
    info.readOnly = True;
    // The server may refuse the attach (another user's server, a container boundary): that
    // X error comes back here and is no failure of the program.
    if (!XShmAttach(display.get(), &info) || display.sync_and_forget_error()) {
        discard(info);
        return nullptr;
    }
    ::shmctl(info.shmid, IPC_RMID, nullptr);
    return std::unique_ptr<ShmSegment>(new ShmSegment(display.get(), info, size));
}

ShmSegment::~ShmSegment() {
    XShmDetach(m_display, &m_info);
    ::shmdt(m_info.shmaddr);
}

} // namespace platform::linux
