/*
 * Gathers JPEGs by reading only their headers, then decodes them together into one block of
 * memory. Adding a picture records its size and pitch and queues its bytes; finish_decoding gives
 * each queued picture an offset in the block, then hands it to the worker threads or, without
 * them, to the batch's own decoder. That happens once: when the last number is filled, a picture
 * is replaced, a header fails or the caller asks. From then on add decodes each picture itself.
 * Until then the caller's JPEG bytes must stay alive, as only spans of them are kept.
 */
#include "platform/turbojpeg/picture_batch.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <turbojpeg.h>

namespace platform::turbojpeg {

using platform::Error;
using platform::Outcome;
using platform::PixelSize;
using platform::Result;

namespace {

constexpr std::size_t picture_alignment = 64; // each picture's rows start on a cache line

// Rounds up to a multiple of 64: 65 becomes 128, while 64 and 0 stay as they are.
std::size_t align_up(std::size_t bytes) {
    return (bytes + picture_alignment - 1) / picture_alignment * picture_alignment;
}

std::size_t pixel_bytes(DecodedPicture const& picture) {
    // Both factors are widened first, so that the product is not computed in int.
    return static_cast<std::size_t>(picture.pitch) * static_cast<std::size_t>(picture.size.height);
}

} // namespace

Result<std::uint8_t*> PrivatePixelMemory::block(std::size_t bytes, std::string const& step) {
    auto block = PixelBlock::map(bytes, step);
    if (!block)
        return block.error();
    m_block = std::move(block).value();
    return m_block.data();
}

Result<std::uint8_t*> PrivatePixelMemory::alone(platform::PictureId id, std::size_t bytes,
                                                std::string const& step) {
    std::unique_ptr<std::uint8_t[]>& memory = m_alone[static_cast<std::size_t>(id - 1)];
    // The nothrow form gives null where plain new would throw, so a refused allocation comes back
    // as an Error.
    memory.reset(new (std::nothrow) std::uint8_t[bytes]);
    if (!memory)
        return Error{step, "out of memory for " + std::to_string(bytes) + " bytes of pixels"};
    return memory.get();
}

void PrivatePixelMemory::release() {
    m_block = PixelBlock();
    for (auto& memory : m_alone)
        memory.reset();
}

Result<std::unique_ptr<PictureBatch>> PictureBatch::create(int pixel_format, PixelMemory& memory,
                                                           std::string const& step) {
    auto decoder = JpegDecoder::create(step);
    if (!decoder)
        return decoder.error();
    std::unique_ptr<PictureBatch> batch(
        new PictureBatch(std::move(decoder).value(), pixel_format, memory));
    batch->m_bytes_per_pixel = tjPixelSize[pixel_format];
    // This thread decodes too once finish() is called, so one thread fewer than there are pictures
    // is enough. A null from start leaves all the decoding to this thread.
    if (int const threads = DecodeWorkers::useful_threads(); threads > 0)
        batch->m_workers = DecodeWorkers::start(std::min(threads, frame_count - 1));
    return batch;
}

PictureBatch::~PictureBatch() {
    m_workers.reset(); // before the pixels the threads write go
}

bool PictureBatch::has(platform::PictureId id) const {
    // The range check comes first, as a number outside it would index past the array.
    return is_frame_number(id) && m_pictures[static_cast<std::size_t>(id - 1)].has_value();
}

DecodedPicture const& PictureBatch::picture(platform::PictureId id) const {
    assert(has(id));
    return *m_pictures[static_cast<std::size_t>(id - 1)];
}

DecodeJob PictureBatch::job(DecodedPicture const& picture, std::span<const std::uint8_t> jpeg,
                            std::string const& step) const {
    return {jpeg, picture.size, m_pixel_format, picture.pitch, picture.pixels, step};
}

Result<PixelSize> PictureBatch::add(platform::PictureId id, std::span<const std::uint8_t> jpeg,
                                    std::string const& step) {
    assert(is_frame_number(id));
    bool const replaced = has(id);
    // The waiting pictures are decoded before one of them is replaced.
    if (replaced) {
        if (auto status = finish_decoding(); !status)
            return status.error();
    }
    auto size = m_decoder.read_size(jpeg, step);
    if (!size)
        return earlier_failure_or(size.error());
    DecodedPicture picture;
    picture.size = *size;
    // Rows padded to whole 32-bit words, as X images and Wayland buffers both take them.
    picture.pitch = (size->width * m_bytes_per_pixel + 3) / 4 * 4;
    if (m_decoded) {
        auto pixels = m_memory.alone(id, pixel_bytes(picture), step);
        if (!pixels)
            return pixels.error();
        picture.pixels = *pixels;
        if (auto status = decode(m_decoder, job(picture, jpeg, step)); !status)
            return status.error();
    } else {
        m_waiting.push_back({id, jpeg, step});
    }
    // Counts the numbers filled, not the calls: a replacement must not bring the total to
    // frame_count early.
    if (!replaced)
        ++m_added;
    // Stored before finish_decoding runs, because that reaches each waiting picture through its
    // slot, which must not be empty.
    m_pictures[static_cast<std::size_t>(id - 1)] = picture;
    if (m_added == frame_count) {
        if (auto status = finish_decoding(); !status)
            return status.error();
    }
    return *size;
}

Outcome PictureBatch::finish_decoding() {
    if (m_decoded)
        return Outcome::ok();
    // Set before anything can fail, so that the block is asked for at most once; a later call
    // returns ok without doing any work.
    m_decoded = true;
    std::vector<Waiting> const waiting = std::move(m_waiting);
    std::size_t total = 0;
    // The offsets come first because the block is requested by its total size: pictures of 100 and
    // 50 bytes get offsets 0 and 128, and a total of 192.
    for (Waiting const& entry : waiting) {
        DecodedPicture& picture = slot(entry.id);
        picture.block_offset = total;
        total += align_up(pixel_bytes(picture));
    }
    std::uint8_t* block = nullptr;
    if (total > 0) {
        auto memory = m_memory.block(total, "preparing the pictures");
        if (!memory) {
            m_workers.reset();
            return memory.error();
        }
        block = *memory;
    }
    for (Waiting const& entry : waiting) {
        DecodedPicture& picture = slot(entry.id);
        picture.pixels = block + *picture.block_offset;
        // The job holds its own copy of the size, pixel pointer and step, so the threads need not
        // look at m_pictures while this loop is still filling it in.
        DecodeJob decode_job = job(picture, entry.jpeg, entry.step);
        if (m_workers) {
            m_workers->submit(std::move(decode_job));
        } else if (auto status = decode(m_decoder, decode_job); !status) {
            return status; // the first failure in the order they were added
        }
    }
    if (!m_workers)
        return Outcome::ok();
    auto const status = m_workers->finish(m_decoder);
    m_workers.reset();
    return status;
}

Error PictureBatch::earlier_failure_or(Error error) {
    // With the pictures already decoded this returns ok at once, and the given error goes through
    // unchanged.
    if (auto status = finish_decoding(); !status)
        return status.error();
    return error;
}

} // namespace platform::turbojpeg
