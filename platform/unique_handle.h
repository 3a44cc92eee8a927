#pragma once

#include <utility>

namespace platform {

// Owns one native handle and gives it back with Traits::close when it goes. Each backend keeps
// its traits beside the handles they close: `Handle`, the type; `invalid()`, the value that
// owns nothing; `close(handle)`. A traits object carries what closing needs besides the
// handle, such as the display an X resource lives on; most carry nothing.
template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle, Traits traits = {}) : m_traits(traits), m_handle(handle) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(UniqueHandle&& other) noexcept
        : m_traits(other.m_traits), m_handle(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
            m_traits = other.m_traits;
        }
        return *this;
    }
    UniqueHandle(UniqueHandle const&) = delete;
    UniqueHandle& operator=(UniqueHandle const&) = delete;

    Handle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != Traits::invalid(); }
    Traits const& traits() const { return m_traits; }

    // Gives up ownership without closing, for a handle that is gone already.
    Handle release() { return std::exchange(m_handle, Traits::invalid()); }

    void reset(Handle handle = Traits::invalid()) {
        Handle const old = std::exchange(m_handle, handle);
        if (old != Traits::invalid())
            m_traits.close(old);
    }

private:
    [[no_unique_address]] Traits m_traits{};
    Handle m_handle = Traits::invalid();
};

} // namespace platform
