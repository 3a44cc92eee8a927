// Feeds arbitrary bytes to the JPEG decoder as the picture store does: the size from the
// header, then the whole picture into rows of exactly that many pixels. AddressSanitizer
// catches a write past the rows; the decoder must fail cleanly on anything it cannot decode.
#include "platform/linux/jpeg_decoder.h"

#include <cstdlib>
#include <turbojpeg.h>
#include <vector>

namespace {

struct Layout {
    int pixel_format;
    int padding; // bytes past each row's pixels, as X images may have
};

// The layouts an X server's visual may ask for; the input's length picks one.
constexpr Layout layouts[] = {
    {TJPF_BGRX, 0}, {TJPF_XRGB, 0}, {TJPF_RGBX, 12}, {TJPF_BGR, 3}, {TJPF_RGB, 1},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static auto decoder = linux_backend::JpegDecoder::create("fuzzing");
    if (!decoder)
        std::abort();
    std::span<const std::uint8_t> const jpeg{data, size};
    auto picture = decoder->read_size(jpeg, "fuzzing");
    if (!picture)
        return 0;
    if (picture->width <= 0 || picture->height <= 0)
        std::abort(); // a size the caller would allocate nothing for
    Layout const layout = layouts[size % std::size(layouts)];
    int const pitch = picture->width * tjPixelSize[layout.pixel_format] + layout.padding;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pitch) *
                                     static_cast<std::size_t>(picture->height));
    auto const decoded =
        decoder->decode(jpeg, *picture, layout.pixel_format, pitch, pixels.data(), "fuzzing");
    if (!decoded && decoded.error().reason.empty())
        std::abort(); // a failure must say why
    return 0;
}
