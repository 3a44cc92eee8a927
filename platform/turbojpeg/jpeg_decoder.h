#pragma once

#include "platform/platform.h"
#include "platform/unique_handle.h"

#include <cstdint>
#include <span>
#include <string>

namespace platform::turbojpeg {

// A TurboJPEG decompressor. Failures come back as Errors for the caller's `step`, with
// TurboJPEG's own text as the reason.
class JpegDecoder {
public:
    static platform::Result<JpegDecoder> create(std::string const& step);

    // The picture's size in pixels, from its header. A picture of more than
    // max_picture_pixels fails. The decoder serves the next picture after a failure too.
    platform::Result<platform::PixelSize> read_size(std::span<const std::uint8_t> jpeg,
                                                    std::string const& step);

    // Decodes the whole picture, of `size` as read_size gave it, into `pixels`: rows of
    // `pitch` bytes in TurboJPEG pixel format `pixel_format`. A warning about damaged data
    // fails too.
    platform::Outcome decode(std::span<const std::uint8_t> jpeg, platform::PixelSize size,
                             int pixel_format, int pitch, std::uint8_t* pixels,
                             std::string const& step);

private:
    struct DecompressorTraits {
        using Handle = void*; // a tjhandle, without TurboJPEG's header here
        static Handle invalid() { return nullptr; }
        static void close(Handle handle);
    };

    explicit JpegDecoder(void* handle) : m_handle(handle) {}

    platform::Error failure(std::string const& step) const;

    UniqueHandle<DecompressorTraits> m_handle;
};

} // namespace platform::turbojpeg
