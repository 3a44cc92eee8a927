/*
 * Move-only ownership of Windows handles: a traits type supplies the handle type, the value that
 * means none and the call that closes it. A move empties its source through release, while the
 * destructor and move assignment close what they held through reset. The aliases at the end bind
 * the template to concrete kinds of handle.
 */
#pragma once

#include <utility>
#include <windows.h>

namespace platform::win32 {

// Owns one native handle and gives it back to the system with Traits::close when it goes.
template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : m_handle(handle) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueHandle(UniqueHandle const&) = delete;
    UniqueHandle& operator=(UniqueHandle const&) = delete;

    Handle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != Traits::invalid(); }

    // Gives up ownership without closing, for a handle the system has already closed.
    Handle release() { return std::exchange(m_handle, Traits::invalid()); }

    // The new value is stored before the old one is closed, since closing can come back here:
    // DestroyWindow runs the window procedure, whose WM_NCDESTROY calls release and must find
    // null. Passing the handle already held would close it and keep it.
    void reset(Handle handle = Traits::invalid()) {
        Handle const old = std::exchange(m_handle, handle);
        if (old != Traits::invalid())
            Traits::close(old);
    }

private:
    Handle m_handle = Traits::invalid();
};

struct KernelHandleTraits {
    using Handle = HANDLE;
    // Fits calls that report failure with null; INVALID_HANDLE_VALUE would count as an owned
    // handle.
    static Handle invalid() { return nullptr; }
    static void close(Handle handle) { CloseHandle(handle); }
};

struct WindowTraits {
    using Handle = HWND;
    static Handle invalid() { return nullptr; }
    // DestroyWindow works only on the thread that created the window.
    static void close(Handle handle) { DestroyWindow(handle); }
};

template <typename GdiObject>
struct GdiObjectTraits {
    using Handle = GdiObject;
    static Handle invalid() { return nullptr; }
    // The object must no longer be selected into a device context here.
    static void close(Handle handle) { DeleteObject(handle); }
};

struct MemoryDcTraits {
    using Handle = HDC;
    static Handle invalid() { return nullptr; }
    static void close(Handle handle) { DeleteDC(handle); }
};

// Memory the system allocated for us with LocalAlloc (FormatMessageW, ConvertSidToStringSidW).
struct LocalMemoryTraits {
    using Handle = HLOCAL;
    static Handle invalid() { return nullptr; }
    static void close(Handle handle) { LocalFree(handle); }
};

using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueWindow = UniqueHandle<WindowTraits>;
using UniqueBitmap = UniqueHandle<GdiObjectTraits<HBITMAP>>;
using UniqueBrush = UniqueHandle<GdiObjectTraits<HBRUSH>>;
using UniqueMemoryDc = UniqueHandle<MemoryDcTraits>;
using UniqueLocalMemory = UniqueHandle<LocalMemoryTraits>;

} // namespace platform::win32
