/*
 * Sets up a batch that decodes JPEGs into the store's memory in the window's pixel format, and
 * afterwards hands out views of the results.
 */
#include "platform/wayland/picture_store.h"

#include "platform/turbojpeg/pixel_format.h"

#include <cassert>

namespace platform::wayland {

using platform::Error;
using platform::Result;

PictureStore::~PictureStore() = default;

Result<std::unique_ptr<PictureStore>> PictureStore::create() {
    std::string const step = "preparing the pictures";
    // XRGB8888, little-endian in memory: blue, green, red, spare.
    auto const format = turbojpeg::turbojpeg_pixel_format({32, false, 0xff0000, 0xff00, 0xff});
    if (!format)
        return Error{step, "the JPEG decoder writes no XRGB8888 pixels"};
    // Made before the batch, which is given the store's own memory. If the batch fails, the store
    // goes with this pointer.
    std::unique_ptr<PictureStore> store(new PictureStore);
    auto batch = turbojpeg::PictureBatch::create(*format, store->m_memory, step);
    if (!batch)
        return batch.error();
    store->m_batch = std::move(batch).value();
    return store;
}

// Copies no pixels: the result points at the decoded rows. Where NDEBUG removes the assert,
// nothing here checks that finish_decoding() has run.
PicturePixels PictureStore::pixels(platform::PictureId id) const {
    assert(m_batch->decoded());
    turbojpeg::DecodedPicture const& picture = m_batch->picture(id);
    return {picture.size, picture.pitch, picture.pixels};
}

} // namespace platform::wayland
