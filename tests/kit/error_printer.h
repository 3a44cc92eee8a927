#pragma once

#include "platform/result.h"

#include <ostream>

namespace platform {

// "step: reason", so that GoogleTest and the tools can show a failed Result.
inline std::ostream& operator<<(std::ostream& out, Error const& error) {
    return out << error.step << ": " << error.reason;
}

} // namespace platform
