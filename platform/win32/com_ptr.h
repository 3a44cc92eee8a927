#pragma once

#include <unknwn.h>
#include <utility>

namespace platform::win32 {

// Owns one reference to a COM object and releases it when it goes.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }

    ComPtr(ComPtr&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            m_pointer = std::exchange(other.m_pointer, nullptr);
        }
        return *this;
    }
    ComPtr(ComPtr const&) = delete;
    ComPtr& operator=(ComPtr const&) = delete;

    Interface* get() const { return m_pointer; }
    Interface* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

    // The out-parameter of a call that hands back a new reference; drops the one held.
    Interface** put() {
        reset();
        return &m_pointer;
    }

    void reset() {
        if (Interface* const old = std::exchange(m_pointer, nullptr))
            old->Release();
    }

private:
    Interface* m_pointer = nullptr;
};

} // namespace platform::win32
