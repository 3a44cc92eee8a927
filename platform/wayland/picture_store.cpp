#include "platform/wayland/picture_store.h"

#include "platform/x11/pixel_format.h"

#include <algorithm>
#include <cassert>
#include <new>

namespace platform::wayland {

using platform::Error;
using platform::Outcome;
using platform::PixelSize;
using platform::Result;

namespace {

constexpr std::size_t row_alignment = 64; // each picture's rows start on a cache line

std::size_t align_up(std::size_t bytes) {
    return (bytes + row_alignment - 1) / row_alignment * row_alignment;
}

std::size_t pixel_bytes(PixelSize size) {
    return static_cast<std::size_t>(size.width) * 4 * static_cast<std::size_t>(size.height);
}

} // namespace

PictureStore::~PictureStore() {
    m_workers.reset(); // before the pixels the threads write go
}

Result<std::unique_ptr<PictureStore>> PictureStore::create() {
    std::string const step = "preparing the pictures";
    // XRGB8888, little-endian in memory: blue, green, red, spare.
    auto const format = x11::turbojpeg_pixel_format({32, false, 0xff0000, 0xff00, 0xff});
    if (!format)
        return Error{step, "the JPEG decoder writes no XRGB8888 pixels"};
    auto decoder = x11::JpegDecoder::create(step);
    if (!decoder)
        return decoder.error();
    std::unique_ptr<PictureStore> store(new PictureStore(std::move(decoder).value(), *format));
    // Started now, so that they are ready by the time the pictures are.
    if (int const threads = x11::DecodeWorkers::useful_threads(); threads > 0)
        store->m_workers = x11::DecodeWorkers::start(std::min(threads, frame_count - 1));
    return store;
}

bool PictureStore::has(platform::PictureId id) const {
    return is_frame_number(id) && m_pictures[static_cast<std::size_t>(id - 1)] != nullptr;
}

PicturePixels PictureStore::pixels(platform::PictureId id) const {
    assert(has(id) && m_decoded);
    Picture const& picture = *m_pictures[static_cast<std::size_t>(id - 1)];
    return {picture.size, picture.pitch, picture.pixels};
}

x11::DecodeJob PictureStore::job(Picture& picture, std::span<const std::uint8_t> jpeg,
                                 std::string const& step) const {
    return {jpeg, picture.size, m_pixel_format, picture.pitch, picture.pixels, step};
}

Result<PixelSize> PictureStore::add(platform::PictureId id, std::span<const std::uint8_t> jpeg,
                                    std::string const& step) {
    assert(is_frame_number(id));
    std::unique_ptr<Picture>& slot = m_pictures[static_cast<std::size_t>(id - 1)];
    bool const replaced = slot != nullptr;
    // The waiting pictures are decoded before one of them is replaced.
    if (replaced) {
        if (auto status = finish_decoding(); !status)
            return status.error();
    }
    auto size = m_decoder.read_size(jpeg, step);
    if (!size)
        return earlier_failure_or(size.error());
    auto picture = std::make_unique<Picture>();
    picture->size = *size;
    picture->pitch = size->width * 4;
    if (m_decoded) {
        std::size_t const bytes = pixel_bytes(*size);
        picture->own.reset(new (std::nothrow) std::uint8_t[bytes]);
        if (!picture->own)
            return Error{step, "out of memory for " + std::to_string(bytes) + " bytes of pixels"};
        picture->pixels = picture->own.get();
        if (auto status = x11::decode(m_decoder, job(*picture, jpeg, step)); !status)
            return status.error();
    } else {
        m_waiting.push_back({picture.get(), jpeg, step});
    }
    if (!replaced)
        ++m_added;
    slot = std::move(picture);
    if (m_added == frame_count) {
        if (auto status = finish_decoding(); !status)
            return status.error();
    }
    return *size;
}

Outcome PictureStore::finish_decoding() {
    if (m_decoded)
        return Outcome::ok();
    m_decoded = true;
    std::vector<Waiting> waiting = std::move(m_waiting);
    std::vector<std::size_t> offsets;
    std::size_t total = 0;
    for (Waiting const& entry : waiting) {
        offsets.push_back(total);
        total += align_up(pixel_bytes(entry.picture->size));
    }
    if (total > 0) {
        auto block = x11::PixelBlock::map(total, "preparing the pictures");
        if (!block) {
            m_workers.reset();
            return block.error();
        }
        m_block = std::move(block).value();
    }
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        Picture& picture = *waiting[i].picture;
        picture.pixels = m_block.data() + offsets[i];
        x11::DecodeJob decode_job = job(picture, waiting[i].jpeg, waiting[i].step);
        if (m_workers) {
            m_workers->submit(std::move(decode_job));
        } else if (auto status = x11::decode(m_decoder, decode_job); !status) {
            return status; // the first failure in the order they were added
        }
    }
    if (!m_workers)
        return Outcome::ok();
    auto const status = m_workers->finish(m_decoder);
    m_workers.reset();
    return status;
}

Error PictureStore::earlier_failure_or(Error error) {
    if (auto status = finish_decoding(); !status)
        return status.error();
    return error;
}

} // namespace platform::wayland
