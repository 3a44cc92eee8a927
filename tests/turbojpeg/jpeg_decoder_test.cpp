#include "platform/turbojpeg/jpeg_decoder.h"
#include "slideshow/picture_set.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <vector>

namespace platform::turbojpeg {
namespace {

TEST(JpegDecoder, DecodesABuiltInPictureAtItsStoredSize) {
    auto decoder = JpegDecoder::create("decoding picture 3");
    ASSERT_TRUE(decoder) << decoder.error().reason;
    auto const jpeg = slideshow::embedded_picture(3);
    auto size = decoder->read_size(jpeg, "decoding picture 3");
    ASSERT_TRUE(size) << size.error().reason;
    EXPECT_EQ(*size, slideshow::stored_picture_size(slideshow::picture_layout[2]));

    // Rows padded past the picture's width, as X images may be: the padding stays untouched.
    int const pitch = size->width * 4 + 12;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pitch * size->height), 0x5a);
    auto status = decoder->decode(jpeg, *size, TJPF_BGRA, pitch, pixels.data(), "step");
    ASSERT_TRUE(status) << status.error().reason;
    for (int y = 0; y < size->height; y += 37) {
        auto const row = static_cast<std::size_t>(y * pitch);
        EXPECT_EQ(pixels[row + 3], 0xff) << "opaque spare byte, row " << y;
        EXPECT_EQ(pixels[row + static_cast<std::size_t>(size->width) * 4], 0x5a) << "row " << y;
    }
}

TEST(JpegDecoder, DamagedPicturesFailTheCallersStep) {
    auto decoder = JpegDecoder::create("decoding picture 3");
    ASSERT_TRUE(decoder);
    auto const whole = slideshow::embedded_picture(3);

    std::vector<std::uint8_t> const not_jpeg(200, 0x42);
    auto size = decoder->read_size(not_jpeg, "decoding picture 3");
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error().step, "decoding picture 3");
    EXPECT_FALSE(size.error().reason.empty());

    // A picture cut short still has its header; the decoder must not pass off the missing
    // half as a picture.
    auto const truncated = whole.first(whole.size() / 2);
    auto header = decoder->read_size(truncated, "decoding picture 3");
    ASSERT_TRUE(header) << header.error().reason;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(header->width * header->height * 4));
    auto status = decoder->decode(truncated, *header, TJPF_BGRA, header->width * 4, pixels.data(),
                                  "decoding picture 3");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().step, "decoding picture 3");
    EXPECT_FALSE(status.error().reason.empty());
}

// A header that fails part-way must not leave the decoder reading the next picture as its
// continuation: the store decodes the pictures before a failed one with the same decoder.
TEST(JpegDecoder, DecodesAWholePictureAfterAFailedHeader) {
    auto const whole = slideshow::embedded_picture(3);
    std::vector<std::uint8_t> twelve_bit(whole.begin(), whole.end());
    for (std::size_t i = 0; i + 4 < twelve_bit.size(); ++i) {
        if (twelve_bit[i] == 0xff && twelve_bit[i + 1] == 0xc0) { // start of frame: precision
            twelve_bit[i + 4] = 12;
            break;
        }
    }
    std::vector<std::uint8_t> const not_jpeg(200, 0x42);
    for (auto const& damaged : {twelve_bit, not_jpeg}) {
        auto decoder = JpegDecoder::create("decoding picture 2");
        ASSERT_TRUE(decoder);
        ASSERT_FALSE(decoder->read_size(damaged, "decoding picture 2"));
        auto size = decoder->read_size(whole, "decoding picture 3");
        ASSERT_TRUE(size) << size.error().reason;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size->width * size->height * 4));
        auto status = decoder->decode(whole, *size, TJPF_BGRA, size->width * 4, pixels.data(),
                                      "decoding picture 3");
        EXPECT_TRUE(status) << status.error().reason;
    }
}

} // namespace
} // namespace platform::turbojpeg
