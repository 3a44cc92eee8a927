/*
 * Traits that pair a Windows handle type with its empty value and the one call that frees it, for
 * UniqueHandle to be built on. They are separate types because the freeing calls are not
 * interchangeable, even where the handles look alike.
 */
#pragma once

#include "platform/unique_handle.h"

#include <windows.h>

namespace platform::win32 {

// How each kind of handle the backend owns goes back to the system.

struct KernelHandleTraits {
    using Handle = HANDLE;
    // Null means no handle here, so a result of INVALID_HANDLE_VALUE, as CreateFileW gives on
    // failure, would not count as empty.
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
    // A bitmap or brush must be selected out of its device context before this.
    static void close(Handle handle) { DeleteObject(handle); }
};

struct MemoryDcTraits {
    using Handle = HDC;
    static Handle invalid() { return nullptr; }
    // For contexts from CreateCompatibleDC; one from GetDC needs ReleaseDC.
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
