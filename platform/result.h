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

// What a call that yields a value gives back: the value, or the Error it failed with.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value_or_error(std::move(value)) {}
    Result(Error error) : m_value_or_error(std::move(error)) {}

    bool is_error() const { return std::holds_alternative<Error>(m_value_or_error); }
    explicit operator bool() const { return !is_error(); }

    T& value() & { return std::get<T>(m_value_or_error); }
    T&& value() && { return std::get<T>(std::move(m_value_or_error)); }
    T* operator->() { return &value(); }
    T& operator*() & { return value(); }
    Error const& error() const { return std::get<Error>(m_value_or_error); }

private:
    std::variant<T, Error> m_value_or_error;
};

// What a call that yields nothing but may fail gives back: success, or the Error.
class [[nodiscard]] Outcome {
public:
    Outcome() = default;
    Outcome(Error error) : m_error(std::move(error)), m_failed(true) {}

    static Outcome ok() { return {}; }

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
