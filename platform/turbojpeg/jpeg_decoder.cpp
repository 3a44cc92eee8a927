#include "platform/turbojpeg/jpeg_decoder.h"

#include "platform/backend.h"

#include <turbojpeg.h>

namespace platform::turbojpeg {

using platform::Error;
using platform::Outcome;
using platform::PixelSize;
using platform::Result;

void JpegDecoder::DecompressorTraits::close(Handle handle) {
    tjDestroy(handle);
}

Result<JpegDecoder> JpegDecoder::create(std::string const& step) {
    tjhandle handle = tjInitDecompress();
    if (handle == nullptr)
        return Error{step, std::string("starting the JPEG decoder: ") + tjGetErrorStr2(nullptr)};
    return JpegDecoder(handle);
}

Error JpegDecoder::failure(std::string const& step) const {
    return Error{step, tjGetErrorStr2(m_handle.get())};
}

Result<PixelSize> JpegDecoder::read_size(std::span<const std::uint8_t> jpeg,
                                         std::string const& step) {
    if (jpeg.empty())
        return Error{step, "the picture has no data"};
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colour_space = 0;
    if (tjDecompressHeader3(m_handle.get(), jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                            &colour_space) != 0) {
        Error error = failure(step);
        // TurboJPEG leaves a handle whose header failed part-way through it in the middle of
        // that header, and would read the next picture as its continuation.
        if (tjhandle fresh = tjInitDecompress(); fresh != nullptr)
            m_handle.reset(fresh);
        return error;
    }
    // TurboJPEG accepts a stream of tables alone without setting the size.
    if (width < 1 || height < 1)
        return Error{step, "it holds tables but no picture"};
    if (auto status = check_picture_size(step, width, height); !status)
        return status.error();
    return PixelSize{width, height};
}

Outcome JpegDecoder::decode(std::span<const std::uint8_t> jpeg, PixelSize size, int pixel_format,
                            int pitch, std::uint8_t* pixels, std::string const& step) {
    // To TurboJPEG a width or height of 0 means the picture's own, which could be more than
    // the caller made room for.
    if (size.width < 1 || size.height < 1)
        return Error{step, "a picture of " + std::to_string(size.width) + "x" +
                               std::to_string(size.height) + " pixels has nothing to decode"};
    if (tjDecompress2(m_handle.get(), jpeg.data(), jpeg.size(), pixels, size.width, pitch,
                      size.height, pixel_format, TJFLAG_STOPONWARNING) != 0)
        return failure(step);
    return Outcome::ok();
}

} // namespace platform::turbojpeg
