#include "kit/expected_frames.h"

#include "slideshow/picture_set.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <turbojpeg.h>

namespace kit {

namespace {

constexpr int layout_dpi = 96;

struct TjDestroy {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroy>;

platform::Result<RgbImage> decode_jpeg(void* decoder, std::span<const std::uint8_t> jpeg,
                                       int frame) {
    std::string const step = "decoding picture " + std::to_string(frame);
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                            &colorspace) != 0)
        return platform::Error{step, tjGetErrorStr2(decoder)};
    RgbImage picture(width, height);
    if (tjDecompress2(decoder, jpeg.data(), jpeg.size(), picture.pixels.data(), width,
                      width * tjPixelSize[TJPF_RGB], height, TJPF_RGB, 0) != 0)
        return platform::Error{step, tjGetErrorStr2(decoder)};
    return picture;
}

// Copies `picture` into `client` with its top-left corner at `origin`, clipped.
void paste(RgbImage& client, RgbImage const& picture, platform::PixelPoint origin) {
    int const left = std::max(0, origin.x);
    int const top = std::max(0, origin.y);
    int const right = std::min(client.width, origin.x + picture.width);
    int const bottom = std::min(client.height, origin.y + picture.height);
    if (left >= right)
        return;
    auto const row_bytes = static_cast<std::size_t>(right - left) * 3;
    for (int y = top; y < bottom; ++y)
        std::memcpy(client.at(left, y), picture.at(left - origin.x, y - origin.y), row_bytes);
}

} // namespace

platform::PixelRect slot_in_client(int frame) {
    auto const& layout = slideshow::picture_layout[static_cast<std::size_t>(frame - 1)];
    return {slideshow::twips_to_pixels(layout.left, layout_dpi),
            slideshow::twips_to_pixels(layout.top, layout_dpi),
            slideshow::twips_to_pixels(layout.width, layout_dpi),
            slideshow::twips_to_pixels(layout.height, layout_dpi)};
}

platform::PixelPoint background_in_client(int frame) {
    platform::PixelRect const slot = slot_in_client(frame);
    int const right = client_on_screen.width - 1;
    int const bottom = client_on_screen.height - 1;
    for (platform::PixelPoint point :
         {platform::PixelPoint{right - 8, bottom - 8}, platform::PixelPoint{8, 8},
          platform::PixelPoint{right - 8, 8}, platform::PixelPoint{8, bottom - 8}}) {
        if (!slot.contains(point))
            return point;
    }
    return {right, bottom};
}

platform::PixelPoint picture_centre_in_client(int frame) {
    platform::PixelRect const slot = slot_in_client(frame);
    return {slot.x + slot.width / 2, slot.y + slot.height / 2};
}

platform::PixelPoint to_screen(platform::PixelPoint client) {
    return {client_on_screen.x + client.x, client_on_screen.y + client.y};
}

platform::Result<ExpectedFrames> ExpectedFrames::decode() {
    TjHandle decoder{tjInitDecompress()};
    if (!decoder)
        return platform::Error{"starting the JPEG decoder", tjGetErrorStr2(nullptr)};
    ExpectedFrames frames;
    for (int frame = 1; frame <= slideshow::frame_count; ++frame) {
        auto picture = decode_jpeg(decoder.get(), slideshow::embedded_picture(frame), frame);
        if (!picture)
            return picture.error();
        RgbImage client(client_on_screen.width, client_on_screen.height);
        platform::PixelRect const slot = slot_in_client(frame);
        paste(client, *picture, {slot.x, slot.y});
        frames.m_clients[static_cast<std::size_t>(frame - 1)] = std::move(client);
    }
    return frames;
}

} // namespace kit
