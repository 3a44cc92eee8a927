#pragma once

#include <exception>
#include <new>
#include <string>
#include <utility>
#include <variant>

namespace platform {

// A refused platform call: what the program was doing and the platform's own reason.
// Reported to the user as "slideshow: <step>: <reason>".
struct Error {
    std::string step;
    std::string reason;
    bool operator==(Error const&) const = default;
};

// The outcome of a call that yields a value or fails with an Error.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_outcome(std::move(value)) {}
    Result(Error error) : m_outcome(std::move(error)) {}

    bool is_error() const { return std::holds_alternative<Error>(m_outcome); }
    explicit operator bool() const { return !is_error(); }

    T& value() & { return std::get<T>(m_outcome); }
    T&& value() && { return std::get<T>(std::move(m_outcome)); }
    T* operator->() { return &value(); }
    T& operator*() & { return value(); }
    Error const& error() const { return std::get<Error>(m_outcome); }

private:
    std::variant<T, Error> m_outcome;
};

// The outcome of a call that yields nothing but may fail.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : m_error(std::move(error)), m_failed(true) {}

    static Status ok() { return {}; }

    bool is_error() const { return m_failed; }
    explicit operator bool() const { return !m_failed; }
    Error const& error() const { return m_error; }

private:
    Error m_error;
    bool m_failed = false;
};

// The Error for the exception being handled, which no platform call turned into an Error (a
// failed allocation, a library's exception); only for use in a catch block.
inline Error current_exception_error(std::string step) {
    try {
        throw;
    } catch (std::bad_alloc const&) {
        return {std::move(step), "out of memory"};
    } catch (std::exception const& exception) {
        return {std::move(step), exception.what()};
    } catch (...) {
        return {std::move(step), "an unknown exception"};
    }
}

} // namespace platform
