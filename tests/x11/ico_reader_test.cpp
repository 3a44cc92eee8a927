/*
 * Builds small .ico files byte by byte and checks what read_ico makes of them: pixels as
 * 0xAARRGGBB from the top row down, or an error with a step and a reason. BmpImage lays out one
 * image and ico_file puts the directory in front. Most damaged cases spoil one thing in such a
 * file, so the layout built here must stay right for each to fail for its own reason. The last
 * test reads the program's embedded icon instead.
 */
#include "platform/x11/ico_reader.h"
#include "slideshow/picture_set.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace platform::x11 {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& bytes, unsigned value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Low half first, so the colour 0x00ff0000 goes out as 00 00 ff 00, which is the blue, green, red,
// zero order of a palette entry.
void put32(Bytes& bytes, std::uint32_t value) {
    put16(bytes, value & 0xffff);
    put16(bytes, value >> 16);
}

// One BMP image as an .ico stores it: header, palette, colour rows, mask rows, rows from the
// bottom up.
struct BmpImage {
    int width;
    int height;
    int bits;
    std::vector<std::uint32_t> palette; // 0x00RRGGBB
    Bytes colour_rows;                  // bottom row first, each padded to 4 bytes
    Bytes mask_rows;                    // likewise
    // Zero stands for a full palette of 2^bits entries, so an image with a shorter palette has to
    // set its count.
    std::uint32_t colours_used = 0;

    Bytes bytes() const {
        Bytes out;
        put32(out, 40);
        put32(out, static_cast<std::uint32_t>(width));
        // The header's height counts the colour and mask rows together: a 2-row image says 4.
        put32(out, static_cast<std::uint32_t>(2 * height));
        put16(out, 1);
        put16(out, static_cast<unsigned>(bits));
        put32(out, 0); // BI_RGB
        put32(out, static_cast<std::uint32_t>(colour_rows.size() + mask_rows.size()));
        put32(out, 0);
        put32(out, 0);
        put32(out, colours_used);
        put32(out, 0);
        for (std::uint32_t colour : palette)
            put32(out, colour);
        out.insert(out.end(), colour_rows.begin(), colour_rows.end());
        out.insert(out.end(), mask_rows.begin(), mask_rows.end());
        return out;
    }
};

// `file` with the byte at `at` changed to `value`.
Bytes with_byte(Bytes file, std::size_t at, std::uint8_t value) {
    // The file comes in by value, so the caller's good copy stays intact for the next case; at()
    // throws if the position is past the end.
    file.at(at) = value;
    return file;
}

Bytes ico_file(std::vector<BmpImage> const& images) {
    Bytes out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<unsigned>(images.size()));
    // Image data begins after the 6-byte header and one 16-byte entry per image: at 22 for one
    // image, 38 for two.
    std::size_t offset = 6 + 16 * images.size();
    std::vector<Bytes> bodies;
    for (BmpImage const& image : images) {
        bodies.push_back(image.bytes());
        out.push_back(static_cast<std::uint8_t>(image.width));
        out.push_back(static_cast<std::uint8_t>(image.height));
        // 4 bits gives 16; 8 bits gives 256, which wraps to 0 in a byte, the same value deeper
        // images get.
        out.push_back(static_cast<std::uint8_t>(image.bits <= 8 ? 1u << image.bits : 0u));
        out.push_back(0);
        put16(out, 1);
        put16(out, static_cast<unsigned>(image.bits));
        put32(out, static_cast<std::uint32_t>(bodies.back().size()));
        put32(out, static_cast<std::uint32_t>(offset));
        offset += bodies.back().size();
    }
    // The bodies must follow in directory order, since each offset is the sum of the sizes before
    // it.
    for (Bytes const& body : bodies)
        out.insert(out.end(), body.begin(), body.end());
    return out;
}

// 2x2, 24 bits: top row red, green; bottom row blue, white with its mask bit set.
BmpImage true_colour_2x2() {
    // Two pixels take 6 bytes, padded to 8. Mask bits run from the high bit down, so 0x40 marks
    // the second pixel.
    return {2,
            2,
            24,
            {},
            {// bottom row: blue, white (B, G, R each), 2 bytes of padding
             0xff, 0, 0, 0xff, 0xff, 0xff, 0, 0,
             // top row: red, green
             0, 0, 0xff, 0, 0xff, 0, 0, 0},
            {0x40, 0, 0, 0, 0x00, 0, 0, 0}}; // bottom row: right pixel transparent
}

// 3x2, 4 bits: top row palette 1, 2, 3; bottom row 0, 1, 2; nothing transparent.
BmpImage palette_3x2() {
    // Three 4-bit pixels take 2 bytes, padded to 4: 0x12 0x30 is palette 1, 2, 3 and an unused
    // nibble.
    return {3,
            2,
            4,
            {0x000000, 0xff0000, 0x00ff00, 0x0000ff},
            {0x01, 0x20, 0, 0, 0x12, 0x30, 0, 0},
            {0, 0, 0, 0, 0, 0, 0, 0},
            4};
}

TEST(IcoReader, DecodesTrueColourRowsBottomUpWithTheMask) {
    auto images = read_ico(ico_file({true_colour_2x2()}));
    ASSERT_TRUE(images) << images.error().reason;
    ASSERT_EQ(images->size(), 1u);
    IconImage const& image = images->front();
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    // The masked white pixel comes out as 0, its colour dropped along with its alpha.
    EXPECT_EQ(image.pixels, (std::vector<std::uint32_t>{0xffff0000, 0xff00ff00, 0xff0000ff, 0}));
}

TEST(IcoReader, DecodesPaletteImagesHighNibbleFirst) {
    auto images = read_ico(ico_file({palette_3x2()}));
    ASSERT_TRUE(images) << images.error().reason;
    EXPECT_EQ(images->front().pixels,
              (std::vector<std::uint32_t>{0xffff0000, 0xff00ff00, 0xff0000ff, 0xff000000,
                                          0xffff0000, 0xff00ff00}));
}

TEST(IcoReader, RefusesDamagedFiles) {
    Bytes const good = ico_file({true_colour_2x2()});
    BmpImage short_palette = palette_3x2();
    short_palette.colours_used = 2; // yet pixels use colour 3
    short_palette.palette.resize(2);
    BmpImage odd_depth = true_colour_2x2();
    odd_depth.bits = 16;

    struct Case {
        char const* name;
        Bytes file;
        char const* reason;
    };
    // The good file is 86 bytes: 22 of directory and 64 of image. A count of 200 would need 3206
    // bytes of directory, and dropping the last byte leaves the image one short. Byte 6 is the
    // entry's width, 4 there against 2 in the bitmap header.
    std::vector<Case> const cases{
        {"empty", {}, "does not start with an icon directory"},
        {"cursor, not icon", with_byte(good, 2, 2), "does not start with an icon directory"},
        {"no images", with_byte(good, 4, 0), "has no images"},
        {"directory past the end", with_byte(good, 4, 200), "runs past its end"},
        {"image past the end", Bytes(good.begin(), good.end() - 1), "lies past the icon's end"},
        {"size disagrees with directory", with_byte(good, 6, 4), "as its directory entry says"},
        {"colour past the palette", ico_file({short_palette}), "past the palette's end"},
        {"unread depth", ico_file({odd_depth}), "16 bits per pixel"},
    };
    for (Case const& c : cases) {
        auto images = read_ico(c.file);
        ASSERT_FALSE(images) << c.name;
        EXPECT_EQ(images.error().step, "reading the window icon") << c.name;
        // Only a fragment is matched, so the rest of the message may change freely.
        EXPECT_NE(images.error().reason.find(c.reason), std::string::npos)
            << c.name << ": " << images.error().reason;
    }
}

TEST(IcoReader, ThePictureIconHasTheImagesTheWindowUses) {
    auto images = read_ico(slideshow::embedded_icon());
    ASSERT_TRUE(images) << images.error().reason;
    IconImage const* small = pick_icon_image(*images, 16);
    IconImage const* large = pick_icon_image(*images, 32);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(small->bits_per_pixel, 24);
    EXPECT_EQ(large->bits_per_pixel, 8); // the 256-colour one, not the 16-colour one
    EXPECT_EQ(large->pixels.size(), 32u * 32u);
    // A size the icon lacks gives null, not the nearest image.
    EXPECT_EQ(pick_icon_image(*images, 48), nullptr);
}

} // namespace
} // namespace platform::x11
