#pragma once

#include "platform/platform.h"
#include "platform/turbojpeg/decode_workers.h"
#include "platform/turbojpeg/jpeg_decoder.h"
#include "platform/turbojpeg/pixel_block.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::turbojpeg {

// Where a backend keeps the pixels of its decoded pictures: memory it owns, in which it can
// draw them or hand them to its display server.
class PixelMemory {
public:
    // `bytes` of memory for the pictures decoded together, zeroed or not; each picture lies
    // at an offset of its own in it.
    virtual platform::Result<std::uint8_t*> block(std::size_t bytes, std::string const& step) = 0;
    // `bytes` of memory for picture `id` alone, added once the others were decoded; it takes
    // the place of any that picture had alone before.
    virtual platform::Result<std::uint8_t*> alone(platform::PictureId id, std::size_t bytes,
                                                  std::string const& step) = 0;

protected:
    ~PixelMemory() = default;
};

// Memory of the process's own for the pictures: the block in a PixelBlock, a picture decoded
// alone on the heap.
class PrivatePixelMemory final : public PixelMemory {
public:
    platform::Result<std::uint8_t*> block(std::size_t bytes, std::string const& step) override;
    platform::Result<std::uint8_t*> alone(platform::PictureId id, std::size_t bytes,
                                          std::string const& step) override;
    // Frees the pixels of every picture, once they are kept elsewhere.
    void release();

private:
    PixelBlock m_block;
    std::array<std::unique_ptr<std::uint8_t[]>, frame_count> m_alone;
};

// A decoded picture: rows of `pitch` bytes (a multiple of 4) from `pixels`, which lie
// `block_offset` bytes into the block when the picture was decoded with the others.
struct DecodedPicture {
    platform::PixelSize size;
    int pitch = 0;
    std::uint8_t* pixels = nullptr;
    std::optional<std::size_t> block_offset;
};

// The window's sixteen pictures on their way from JPEG to pixels in one TurboJPEG pixel
// format. Pictures are only read as they are added; the sixteenth added (or finish_decoding)
// asks for one block of memory sized for them all and decodes them into it, on every CPU the
// process may use, then ends the threads. A picture added after that is decoded at once, into
// memory of its own.
class PictureBatch {
public:
    // Decodes into `pixel_format` (TJPF_*), in `memory`, which outlives the batch; the
    // decoding threads start now, so that they are ready by the time the pictures are.
    static platform::Result<std::unique_ptr<PictureBatch>>
    create(int pixel_format, PixelMemory& memory, std::string const& step);

    PictureBatch(PictureBatch const&) = delete;
    PictureBatch& operator=(PictureBatch const&) = delete;
    ~PictureBatch();

    // Places picture `id` (replacing an earlier one) and returns its size from its header;
    // fails `step`. Its decoding fails later, from the call that decodes the pictures, under
    // its own step; of several failures, the one of the picture added first.
    platform::Result<platform::PixelSize>
    add(platform::PictureId id, std::span<const std::uint8_t> jpeg, std::string const& step);

    // Decodes every picture added and not yet decoded, and ends the decoding threads.
    platform::Outcome finish_decoding();
    // The pictures added so far are decoded: a picture added from now on is decoded at once.
    bool decoded() const { return m_decoded; }

    bool has(platform::PictureId id) const;
    // Picture `id`, which must be there: its pixels once it is decoded.
    DecodedPicture const& picture(platform::PictureId id) const;

private:
    // A picture added and waiting for the block.
    struct Waiting {
        platform::PictureId id;
        std::span<const std::uint8_t> jpeg;
        std::string step;
    };

    PictureBatch(JpegDecoder decoder, int pixel_format, PixelMemory& memory)
        : m_decoder(std::move(decoder)), m_pixel_format(pixel_format), m_memory(memory) {}

    DecodedPicture& slot(platform::PictureId id) {
        return *m_pictures[static_cast<std::size_t>(id - 1)];
    }
    DecodeJob job(DecodedPicture const& picture, std::span<const std::uint8_t> jpeg,
                  std::string const& step) const;
    // `error`, unless a picture added before has failed on a decoding thread.
    platform::Error earlier_failure_or(platform::Error error);

    JpegDecoder m_decoder;
    int m_pixel_format;
    int m_bytes_per_pixel = 0;
    PixelMemory& m_memory;
    std::array<std::optional<DecodedPicture>, frame_count> m_pictures;
    std::vector<Waiting> m_waiting;           // in the order they were added
    int m_added = 0;                          // how many of the pictures are there
    bool m_decoded = false;                   // the block is made; no more waiting
    std::unique_ptr<DecodeWorkers> m_workers; // ended before the pixels they write
};

} // namespace platform::turbojpeg
