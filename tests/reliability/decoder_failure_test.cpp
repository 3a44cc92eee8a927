#include "app/module1.h"
#include "kit/forwarding_backend.h"
#include "kit/poll_until.h"
#include "kit/window_properties.h"
#include "platform/x11/x11_platform.h"
#include "reliability_test.h"
#include "slideshow/picture_set.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

namespace reliability {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The real Linux backend, with some pictures' bytes swapped for others. It answers the
// single-instance question itself, so that it never meets the program's lock, and keeps the
// error report instead of showing it.
class HostilePicture final : public kit::ForwardingBackend {
public:
    HostilePicture(platform::Backend& real, std::map<platform::PictureId, Bytes> swapped)
        : ForwardingBackend(real), m_swapped(std::move(swapped)) {}

    std::optional<platform::Error> const& reported() const { return m_reported; }

    platform::Result<platform::InstanceTest> test_previous_instance() override {
        return platform::InstanceTest::NoOtherInstance;
    }
    platform::Result<platform::PixelSize> create_picture(platform::PictureId id,
                                                         std::span<const std::uint8_t> jpeg,
                                                         platform::PixelPoint origin,
                                                         std::string const& step) override {
        auto const swapped = m_swapped.find(id);
        return real().create_picture(
            id, swapped != m_swapped.end() ? std::span<const std::uint8_t>{swapped->second} : jpeg,
            origin, step);
    }
    void report_error(platform::Error const& error) override { m_reported = error; }

private:
    std::map<platform::PictureId, Bytes> m_swapped;
    std::optional<platform::Error> m_reported;
};

Bytes picture(int frame) {
    auto const bytes = slideshow::embedded_picture(frame);
    return {bytes.begin(), bytes.end()};
}

// Where the first marker 0xFF `code` starts.
std::size_t marker(Bytes const& jpeg, std::uint8_t code) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == code)
            return i;
    }
    ADD_FAILURE() << "no marker 0xFF" << std::hex << int{code};
    return 0;
}

constexpr std::uint8_t start_of_frame = 0xc0;
constexpr std::uint8_t huffman_table = 0xc4;
constexpr std::uint8_t start_of_scan = 0xda;

// The frame header's height and width, big-endian after the length and the precision.
Bytes with_size(Bytes jpeg, int width, int height) {
    std::size_t const at = marker(jpeg, start_of_frame) + 5;
    jpeg[at] = static_cast<std::uint8_t>(height >> 8);
    jpeg[at + 1] = static_cast<std::uint8_t>(height);
    jpeg[at + 2] = static_cast<std::uint8_t>(width >> 8);
    jpeg[at + 3] = static_cast<std::uint8_t>(width);
    return jpeg;
}

// The peak of this process's address space, from /proc.
long peak_virtual_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmPeak:"))
            return std::stol(line.substr(7));
    }
    return -1;
}

struct Damage {
    char const* label;
    platform::PictureId picture; // the one the report must name
    Bytes bytes;
    std::string reason; // a part of the reason the report must give
    // A later picture damaged too, in another way, whose failure comes to light first.
    std::optional<std::pair<platform::PictureId, Bytes>> also_damaged = {};
};

class DecoderFailureTest : public e2e::SlideshowTest {};

// A damaged built-in picture stops the program before its window shows: an error naming the
// picture and what is wrong with it, and everything made so far freed (the window; LeakSanitizer
// checks the heap in the sanitizer build).
TEST_F(DecoderFailureTest, DamagedPictureFailsWithAnErrorNamingIt) {
    ::setenv("DISPLAY", display_name().c_str(), 1);
    Bytes const third = picture(3);
    Bytes truncated = picture(9);
    truncated.resize(truncated.size() / 2);
    Bytes header_only = picture(7);
    header_only.resize(marker(header_only, start_of_scan) + 14);
    Bytes bad_table = picture(12);
    for (std::size_t i = 5; i < 21; ++i)
        bad_table[marker(bad_table, huffman_table) + i] = 0xff;
    Bytes scattered = picture(6);
    for (std::size_t i = marker(scattered, start_of_scan) + 20; i + 2 < scattered.size(); i += 97)
        scattered[i] ^= 0xff;
    // The tables alone, ended before the frame: an abbreviated stream with no picture.
    Bytes tables_only = picture(10);
    tables_only.resize(marker(tables_only, start_of_frame));
    tables_only.insert(tables_only.end(), {0xff, 0xd9});
    Bytes twelve_bit = picture(2);
    twelve_bit[marker(twelve_bit, start_of_frame) + 4] = 12;
    Bytes truncated_third = third;
    truncated_third.resize(truncated_third.size() / 2);

    std::vector<Damage> const damages{
        {"empty", 5, {}, "no data"},
        {"not a JPEG", 8, Bytes(200, 0x42), "JPEG"},
        {"truncated to half", 9, truncated, "Premature end"},
        {"only the headers", 7, header_only, "Premature end"},
        {"corrupt Huffman table", 12, bad_table, "Huffman"},
        {"corrupt entropy-coded data", 6, scattered, "Corrupt JPEG data"},
        {"tables and no picture", 10, tables_only, "no picture"},
        {"12-bit samples", 2, twelve_bit, "precision 12"},
        {"another picture's size", 3, picture(4), "340x507 pixels, not 193x297"},
        {"header says 0 pixels high", 3, with_size(third, 193, 0), "Empty JPEG image"},
        {"header says 1 pixel wider", 3, with_size(third, 194, 297), ""},
        {"header says 60000x60000", 3, with_size(third, 60000, 60000), "60000x60000"},
        // Picture 7's header fails as it is added, before the decoding of picture 3's data.
        {"picture 3 cut short and picture 7 not a JPEG", 3, truncated_third, "Premature end",
         std::pair{platform::PictureId{7}, Bytes(200, 0x42)}},
    };
    for (Damage const& damage : damages) {
        SCOPED_TRACE(damage.label);
        long const peak_before = peak_virtual_kib();
        {
            auto const real = platform::x11::make_backend();
            std::map<platform::PictureId, Bytes> swapped{{damage.picture, damage.bytes}};
            if (damage.also_damaged)
                swapped.insert(*damage.also_damaged);
            HostilePicture hostile(*real, std::move(swapped));
            platform::Platform platform(hostile);
            EXPECT_EQ(Module1::run_program(platform), 1);
            ASSERT_TRUE(hostile.reported()) << "no error was reported";
            EXPECT_EQ(hostile.reported()->step,
                      "decoding picture " + std::to_string(damage.picture));
            EXPECT_FALSE(hostile.reported()->reason.empty());
            EXPECT_NE(hostile.reported()->reason.find(damage.reason), std::string::npos)
                << hostile.reported()->reason;
            std::printf("%s: %s: %s\n", damage.label, hostile.reported()->step.c_str(),
                        hostile.reported()->reason.c_str());
        }
        // Never shown, and gone with the platform.
        EXPECT_TRUE(kit::poll_until([&] { return kit::slideshow_windows(x()).empty(); }, 1s, 10ms))
            << "the window outlived the platform";
        EXPECT_LT(peak_virtual_kib() - peak_before, 1024L * 1024)
            << "a damaged picture took more than a GiB of address space";
    }
}

} // namespace
} // namespace reliability
