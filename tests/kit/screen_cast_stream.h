#pragma once

#include "kit/rgb_image.h"
#include "platform/platform.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace kit {

// The video of a PipeWire node that a compositor's screen cast feeds, consumed as it comes on
// a thread of its own, so that the newest frame is at hand at any moment. A screen cast sends a
// frame only when the screen changes: the newest frame is what the screen shows until the next.
class ScreenCastStream {
public:
    // Connects to the PipeWire daemon listening on `socket` and to its node `node`.
    static platform::Result<std::unique_ptr<ScreenCastStream>> connect(std::string const& socket,
                                                                       std::uint32_t node);

    ScreenCastStream(ScreenCastStream const&) = delete;
    ScreenCastStream& operator=(ScreenCastStream const&) = delete;
    ~ScreenCastStream();

    // Waits up to `timeout` for a frame newer than the `count`th (0: any frame).
    platform::Outcome wait_for_frame(std::uint64_t count, std::chrono::milliseconds timeout) const;
    // How many frames came so far, and when the last came.
    std::uint64_t frames() const;
    std::chrono::steady_clock::time_point last_frame_time() const;

    // The size of the newest frame, and `area` of it; fails before the first frame.
    platform::Result<platform::PixelSize> frame_size() const;
    platform::Result<RgbImage> capture(platform::PixelRect area) const;

private:
    struct State;
    explicit ScreenCastStream(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

} // namespace kit
