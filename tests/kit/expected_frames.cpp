/*
 * Makes the reference image of each frame: a picture decoded from the embedded bytes and pasted
 * into an image of the client area's size. Image and slot are stored at index frame - 1, and the
 * first picture that fails to decode ends the whole.
 */
#include "kit/expected_frames.h"

#include "slideshow/picture_set.h"

#include <string>

namespace kit {

platform::Result<ExpectedFrames> ExpectedFrames::decode(ScreenGeometry const& geometry,
                                                        PictureLayout layout) {
    platform::PixelRect const client = geometry.client_on_screen();
    ExpectedFrames frames(geometry);
    for (int frame = 1; frame <= slideshow::frame_count; ++frame) {
        auto picture =
            decode_jpeg(slideshow::embedded_picture(frame), "picture " + std::to_string(frame));
        if (!picture)
            return picture.error();
        platform::PixelRect slot = geometry.slot_in_client(frame);
        // In a client area of 1280 x 800, a picture of 640 x 480 goes to (320, 160). A larger
        // picture gets a negative origin, which visible_slot() cuts off.
        if (layout == PictureLayout::centred)
            slot = {(client.width - picture->width) / 2, (client.height - picture->height) / 2,
                    picture->width, picture->height};
        RgbImage image(client.width, client.height);
        paste(image, *picture, {slot.x, slot.y});
        frames.m_clients[static_cast<std::size_t>(frame - 1)] = std::move(image);
        frames.m_slots[static_cast<std::size_t>(frame - 1)] = slot;
    }
    return frames;
}

platform::PixelRect ExpectedFrames::visible_slot(int frame) const {
    platform::PixelRect const client = m_geometry.client_on_screen();
    return platform::intersect(slot(frame), {0, 0, client.width, client.height});
}

} // namespace kit
