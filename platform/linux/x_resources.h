/*
 * Gives X windows, graphics contexts and pixmaps a single owner each, movable but not copyable. An
 * owner pairs the handle with its display, and an empty handle (None or nullptr) means there is
 * nothing to free. Moving empties the source, so each handle is freed once, and the display must
 * stay open until the last full owner is reset or destroyed.
 */
#pragma once

#include "platform/linux/xlib.h"

#include <utility>

namespace platform::linux {

// Owns a window on a display that outlives it, and destroys it.
class XWindow {
public:
    XWindow() = default;
    XWindow(Display* display, Window window) : m_display(display), m_window(window) {}
    // The source keeps its display pointer but no window, so its destructor makes no X call.
    XWindow(XWindow&& other) noexcept
        : m_display(other.m_display), m_window(std::exchange(other.m_window, None)) {}
    XWindow& operator=(XWindow&& other) noexcept {
        // Without this test, moving a window onto itself would destroy it in reset.
        if (this != &other) {
            // The old window goes first, while m_display is still the display it belongs to.
            reset();
            m_display = other.m_display;
            m_window = std::exchange(other.m_window, None);
        }
        return *this;
    }
    XWindow(XWindow const&) = delete;
    XWindow& operator=(XWindow const&) = delete;
    ~XWindow() { reset(); }

    Window get() const { return m_window; }
    explicit operator bool() const { return m_window != None; }
    void reset() {
        if (m_window != None)
            XDestroyWindow(m_display, m_window);
        // Clearing the handle lets reset be called again, and lets the destructor follow it,
        // without a second destroy request.
        m_window = None;
    }
    // Forgets a window that is gone already, without destroying it.
    void release() { m_window = None; }

private:
    // Read only while m_window is set, so a default-made owner may leave it null.
    Display* m_display = nullptr;
    Window m_window = None;
};

// Owns a graphics context on a display that outlives it, and frees it.
class XGc {
public:
    XGc() = default;
    XGc(Display* display, GC gc) : m_display(display), m_gc(gc) {}
    XGc(XGc&& other) noexcept
        : m_display(other.m_display), m_gc(std::exchange(other.m_gc, nullptr)) {}
    XGc& operator=(XGc&& other) noexcept {
        if (this != &other) {
            // Frees the context held so far through its own display, before both members are
            // overwritten.
            reset();
            m_display = other.m_display;
            m_gc = std::exchange(other.m_gc, nullptr);
        }
        return *this;
    }
    XGc(XGc const&) = delete;
    XGc& operator=(XGc const&) = delete;
    ~XGc() { reset(); }

    GC get() const { return m_gc; }
    void reset() {
        // GC is a pointer to an Xlib structure, not a server id like Window and Pixmap, so empty
        // is nullptr here and not None.
        if (m_gc != nullptr)
            XFreeGC(m_display, m_gc);
        m_gc = nullptr;
    }

private:
    Display* m_display = nullptr;
    GC m_gc = nullptr;
};

// Owns a pixmap on a display that outlives it, and frees it.
class XPixmap {
public:
    XPixmap() = default;
    XPixmap(Display* display, Pixmap pixmap) : m_display(display), m_pixmap(pixmap) {}
    XPixmap(XPixmap&& other) noexcept
        : m_display(other.m_display), m_pixmap(std::exchange(other.m_pixmap, None)) {}
    XPixmap& operator=(XPixmap&& other) noexcept {
        if (this != &other) {
            // As with the other owners, the old pixmap must be freed before its display pointer is
            // replaced.
            reset();
            m_display = other.m_display;
            m_pixmap = std::exchange(other.m_pixmap, None);
        }
        return *this;
    }
    XPixmap(XPixmap const&) = delete;
    XPixmap& operator=(XPixmap const&) = delete;
    ~XPixmap() { reset(); }

    Pixmap get() const { return m_pixmap; }
    explicit operator bool() const { return m_pixmap != None; }
    void reset() {
        if (m_pixmap != None)
            XFreePixmap(m_display, m_pixmap);
        m_pixmap = None;
    }

private:
    Display* m_display = nullptr;
    Pixmap m_pixmap = None;
};

} // namespace platform::linux
