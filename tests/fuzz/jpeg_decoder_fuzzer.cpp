// Feeds arbitrary bytes to the JPEG decoder as the picture store does: the size from the
// header, then the whole picture into rows of exactly that many pixels. The decoder must fail
// cleanly on anything it cannot decode, and never write past the rows.
#include "platform/linux/jpeg_decoder.h"

#include <cstdlib>
#include <sys/mman.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace {

// Pixel rows that end where an inaccessible page begins. TurboJPEG comes from the system,
// built without the sanitizer, so only the hardware sees it write one byte too far.
class GuardedRows {
public:
    explicit GuardedRows(std::size_t size) {
        auto const page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::size_t const data_pages = (size + page - 1) / page;
        m_length = (data_pages + 1) * page;
        void* const base =
            ::mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            std::abort();
        m_base = static_cast<std::uint8_t*>(base);
        if (::mprotect(m_base + data_pages * page, page, PROT_NONE) != 0)
            std::abort();
        m_rows = m_base + data_pages * page - size;
    }
    GuardedRows(GuardedRows const&) = delete;
    GuardedRows& operator=(GuardedRows const&) = delete;
    ~GuardedRows() { ::munmap(m_base, m_length); }

    std::uint8_t* data() const { return m_rows; }

private:
    std::uint8_t* m_base = nullptr;
    std::size_t m_length = 0;
    std::uint8_t* m_rows = nullptr;
};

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
    // The last row needs only its pixels, not the padding after them.
    GuardedRows const pixels(static_cast<std::size_t>(pitch) *
                                 static_cast<std::size_t>(picture->height - 1) +
                             static_cast<std::size_t>(pitch - layout.padding));
    auto const decoded =
        decoder->decode(jpeg, *picture, layout.pixel_format, pitch, pixels.data(), "fuzzing");
    if (!decoded && decoded.error().reason.empty())
        std::abort(); // a failure must say why
    return 0;
}
