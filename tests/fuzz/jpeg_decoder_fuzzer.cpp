// Feeds arbitrary bytes to the JPEG decoder as the picture store does: the size from the
// header, then the whole picture into rows of exactly that many pixels. The decoder must fail
// cleanly on anything it cannot decode, and never write past the rows.
#include "platform/turbojpeg/jpeg_decoder.h"

#include <cctype>
#include <cstdlib>
#include <string>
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

// What TurboJPEG did with an input, as coverage: the library comes without instrumentation,
// so on its own libFuzzer would see only this file's few branches. It reads this section as
// extra counters: an input that draws a new kind of error message from the library, or is
// decoded in a new layout, joins the corpus.
__attribute__((used, section("__libfuzzer_extra_counters"))) std::uint8_t outcomes[512];

enum class Stage { Header = 0, Decode = 1, Decoded = 2 };

// Counts one outcome: the stage, and for a failure its message with the numbers taken out
// (the same complaint about another marker or byte count is no new path).
void count(Stage stage, std::string const& reason, std::size_t layout) {
    std::size_t hash = 0;
    for (char const c : reason) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0)
            hash = hash * 131 + static_cast<unsigned char>(c);
    }
    std::size_t const bucket = stage == Stage::Decoded ? layout : 16 + hash % 248;
    std::size_t const at = static_cast<std::size_t>(stage) * 248 + bucket;
    if (outcomes[at % sizeof outcomes] < 255)
        ++outcomes[at % sizeof outcomes];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static auto decoder = platform::turbojpeg::JpegDecoder::create("fuzzing");
    if (!decoder)
        std::abort();
    std::span<const std::uint8_t> const jpeg{data, size};
    auto picture = decoder->read_size(jpeg, "fuzzing");
    if (!picture) {
        count(Stage::Header, picture.error().reason, 0);
        return 0;
    }
    if (picture->width <= 0 || picture->height <= 0)
        std::abort(); // a size the caller would allocate nothing for
    std::size_t const layout_index = size % std::size(layouts);
    Layout const layout = layouts[layout_index];
    int const pitch = picture->width * tjPixelSize[layout.pixel_format] + layout.padding;
    // The last row needs only its pixels, not the padding after them.
    GuardedRows const pixels(static_cast<std::size_t>(pitch) *
                                 static_cast<std::size_t>(picture->height - 1) +
                             static_cast<std::size_t>(pitch - layout.padding));
    auto const decoded =
        decoder->decode(jpeg, *picture, layout.pixel_format, pitch, pixels.data(), "fuzzing");
    if (!decoded && decoded.error().reason.empty())
        std::abort(); // a failure must say why
    count(decoded ? Stage::Decoded : Stage::Decode, decoded ? "" : decoded.error().reason,
          layout_index);
    return 0;
}
