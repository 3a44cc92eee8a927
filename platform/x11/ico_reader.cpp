/*
 * Turns the bytes of an .ico file into lists of ARGB pixels and picks one image by size. The
 * directory is walked entry by entry; each entry's size and offset are checked against the file,
 * and just that entry's bytes go to a reader, which checks the bitmap header, works out where
 * palette, colour rows and mask rows lie, and only then decodes the pixels. The first failure ends
 * the whole read, so a caller gets all the images or none. Errors within an image carry its
 * number, counted from 1.
 */
#include "platform/x11/ico_reader.h"

#include <cstddef>

namespace platform::x11 {

using platform::Error;
using platform::Result;

namespace {

constexpr char const* step = "reading the window icon";

// The directory header holds a zero word, a type word and the image count at byte 4; the 16-byte
// entries follow it directly.
constexpr std::size_t icon_dir_size = 6;
constexpr std::size_t dir_entry_size = 16;
constexpr std::size_t info_header_size = 40; // BITMAPINFOHEADER
constexpr std::uint32_t bi_rgb = 0;

// Little-endian reads from a range already checked to lie inside the file.
std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Each byte is widened before its shift: as a plain int, a byte of 0x80 or more shifted by 24
    // would not fit.
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
std::int32_t i32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::int32_t>(u32(bytes, at));
}

// Bytes in one stored row of `width` pixels: rows are padded to whole 32-bit words.
std::size_t row_stride(int width, int bits_per_pixel) {
    // Rounds the bits up to whole words, then counts four bytes a word: 33 pixels of 1 bit give
    // (33 + 31) / 32 = 2 words, so 8 bytes.
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits_per_pixel) + 31) / 32 *
           4;
}

// The palette index of pixel `x` in a row of 1, 4 or 8 bits per pixel, leftmost pixel in the
// high bits.
unsigned palette_index(std::span<const std::uint8_t> row, int x, int bits_per_pixel) {
    // For pixel 3 at 4 bits, bit is 12, so the byte is row[1] and the shift 8 - 4 - 4 = 0: the low
    // half of the second byte. With 1, 4 or 8 bits a pixel never straddles two bytes.
    auto const bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(bits_per_pixel);
    auto const shift = 8 - bits_per_pixel - static_cast<int>(bit % 8);
    unsigned const mask = (1u << bits_per_pixel) - 1;
    return static_cast<unsigned>(row[bit / 8] >> shift) & mask;
}

// Decodes the bitmap of one directory entry. It only views the file's bytes, so they must outlive
// it, and offsets in it count from the image's start, not the file's.
class ImageReader {
public:
    ImageReader(std::span<const std::uint8_t> image, int index) : m_image(image), m_index(index) {}

    Result<IconImage> read(int width, int height);

private:
    Error fault(std::string const& what) const {
        return Error{step, "image " + std::to_string(m_index) + ": " + what};
    }

    std::span<const std::uint8_t> m_image;
    int m_index;
};

Result<IconImage> ImageReader::read(int width, int height) {
    // The first four bytes of the PNG signature, 89 50 4E 47, read as a little-endian number.
    // Tested before the header, since these bytes would otherwise be reported as an absurd header
    // size.
    if (m_image.size() >= 8 && u32(m_image, 0) == 0x474e5089u)
        return fault("it is PNG-compressed, which is not read here");
    if (m_image.size() < info_header_size)
        return fault("its bitmap header is cut short");
    auto const header_size = u32(m_image, 0);
    // A longer header than the basic 40 bytes is accepted; its extra fields are ignored, and the
    // palette is looked for after its stated end.
    if (header_size < info_header_size || header_size > m_image.size())
        return fault("its bitmap header has the wrong size " + std::to_string(header_size));
    auto const bmp_width = i32(m_image, 4);
    auto const bmp_height = i32(m_image, 8); // the colour rows and then the mask rows
    auto const planes = u16(m_image, 12);
    int const bits = u16(m_image, 14);
    auto const compression = u32(m_image, 16);
    auto const colours_used = u32(m_image, 32);
    // The caller passes sides of 1 to 256, so equality here also bounds the bitmap's own values
    // and keeps the size sums below small. A negative height, which marks rows stored top-down,
    // fails here too.
    if (bmp_width != width || bmp_height != 2 * height)
        return fault("its bitmap is " + std::to_string(bmp_width) + "x" +
                     std::to_string(bmp_height) + ", not " + std::to_string(width) + "x" +
                     std::to_string(2 * height) + " as its directory entry says");
    if (planes != 1 || compression != bi_rgb)
        return fault("its bitmap is compressed or has several planes");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return fault("it has " + std::to_string(bits) + " bits per pixel");

    std::size_t palette_size = 0;
    if (bits <= 8) {
        std::size_t const full = std::size_t{1} << bits;
        // Zero stands for the full palette, 16 colours at 4 bits. A shorter palette is allowed,
        // which is why each pixel's index is checked later. At 24 and 32 bits the palette size
        // stays 0 and the pixels follow the header.
        palette_size = colours_used == 0 ? full : colours_used;
        if (palette_size > full)
            return fault("its palette has " + std::to_string(colours_used) + " colours");
    }
    // Worked for 16x16 at 4 bits with a 40-byte header and full palette: colours start at 40 + 64
    // = 104 with 8 bytes a row, the mask at 104 + 128 = 232 with 4 bytes a row, and the end is
    // 296.
    std::size_t const palette_at = header_size;
    std::size_t const colour_at = palette_at + palette_size * 4;
    std::size_t const colour_stride = row_stride(width, bits);
    std::size_t const mask_at = colour_at + colour_stride * static_cast<std::size_t>(height);
    std::size_t const mask_stride = row_stride(width, 1);
    std::size_t const end = mask_at + mask_stride * static_cast<std::size_t>(height);
    // The row and palette reads below have no bounds checks of their own against the image; they
    // rely on this one. Bytes left over after the mask are accepted.
    if (end > m_image.size())
        return fault("its pixels need " + std::to_string(end) + " bytes, it has " +
                     std::to_string(m_image.size()));

    IconImage icon{width, height, bits,
                   std::vector<std::uint32_t>(static_cast<std::size_t>(width * height))};
    bool any_alpha = false;
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up.
        auto const stored_row = static_cast<std::size_t>(height - 1 - y);
        auto const colours = m_image.subspan(colour_at + stored_row * colour_stride, colour_stride);
        auto const mask = m_image.subspan(mask_at + stored_row * mask_stride, mask_stride);
        for (int x = 0; x < width; ++x) {
            std::uint32_t argb = 0;
            auto const ux = static_cast<std::size_t>(x);
            if (bits <= 8) {
                unsigned const index = palette_index(colours, x, bits);
                if (index >= palette_size)
                    return fault("a pixel uses colour " + std::to_string(index) +
                                 " past the palette's end");
                std::size_t const entry = palette_at + index * 4; // blue, green, red, unused
                // The fourth byte of a palette entry is not alpha, so it is dropped and the colour
                // made opaque.
                argb = 0xff000000u | (u32(m_image, entry) & 0x00ffffffu);
            } else if (bits == 24) {
                argb = 0xff000000u | static_cast<std::uint32_t>(colours[ux * 3 + 2]) << 16 |
                       static_cast<std::uint32_t>(colours[ux * 3 + 1]) << 8 | colours[ux * 3];
            } else {
                argb = u32(colours, ux * 4);
                // Noted before the mask is applied, so alpha in a pixel that the mask hides still
                // counts as the image having alpha.
                any_alpha = any_alpha || (argb >> 24) != 0;
            }
            bool const transparent = palette_index(mask, x, 1) != 0;
            icon.pixels[static_cast<std::size_t>(y * width + x)] = transparent ? 0 : argb;
        }
    }
    // A 32-bit image whose alpha is all zero predates alpha channels: its mask alone says
    // which pixels show.
    if (bits == 32 && !any_alpha) {
        for (auto& pixel : icon.pixels) {
            if (pixel != 0)
                pixel |= 0xff000000u;
        }
    }
    return icon;
}

} // namespace

Result<std::vector<IconImage>> read_ico(std::span<const std::uint8_t> file) {
    if (file.size() < icon_dir_size || u16(file, 0) != 0 || u16(file, 2) != 1)
        return Error{step, "the icon does not start with an icon directory"};
    std::size_t const count = u16(file, 4);
    if (count == 0)
        return Error{step, "the icon has no images"};
    if (icon_dir_size + count * dir_entry_size > file.size())
        return Error{step, "the icon's directory of " + std::to_string(count) +
                               " images runs past its end"};
    std::vector<IconImage> images;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t const entry = icon_dir_size + i * dir_entry_size;
        // A side is stored in one byte, where 0 means 256, so both sides end up between 1 and 256.
        int const width = file[entry] == 0 ? 256 : file[entry];
        int const height = file[entry + 1] == 0 ? 256 : file[entry + 1];
        std::size_t const size = u32(file, entry + 8);
        std::size_t const offset = u32(file, entry + 12);
        int const index = static_cast<int>(i) + 1;
        // The offset is tested first so that the subtraction cannot wrap; adding offset and size
        // instead could overflow where std::size_t has 32 bits.
        if (offset > file.size() || size > file.size() - offset)
            return Error{step, "image " + std::to_string(index) + " lies past the icon's end"};
        auto image = ImageReader(file.subspan(offset, size), index).read(width, height);
        if (!image)
            return image.error();
        images.push_back(std::move(image).value());
    }
    return images;
}

// Only an exact square match counts; nothing is scaled. Among equal depths the earliest image
// wins. The result points into `images`, so it lasts only while that vector is left unchanged.
IconImage const* pick_icon_image(std::vector<IconImage> const& images, int size) {
    IconImage const* best = nullptr;
    for (IconImage const& image : images) {
        if (image.width == size && image.height == size &&
            (best == nullptr || image.bits_per_pixel > best->bits_per_pixel))
            best = &image;
    }
    return best;
}

} // namespace platform::x11
