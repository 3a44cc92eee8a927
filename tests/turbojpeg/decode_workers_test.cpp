/*
 * Runs the built-in pictures through a pool of DecodeWorkers, whole or with some cut short, and
 * checks what finish() returns. Each Picture owns the compressed bytes and the pixel buffer that
 * its job writes into, so the vector of them outlives the decoding. When nothing is damaged, the
 * pixels must equal those of a plain decode() on the test's own decoder.
 */
#include "platform/turbojpeg/decode_workers.h"
#include "slideshow/picture_set.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <vector>

namespace platform::turbojpeg {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Picture {
    Bytes jpeg;
    platform::PixelSize size;
    Bytes pixels;
};

// Frames count from 1 and the layout from 0: frame 9 reads picture_layout[8].
Picture built_in(int frame) {
    auto const bytes = slideshow::embedded_picture(frame);
    platform::PixelSize const size = slideshow::stored_picture_size(
        slideshow::picture_layout[static_cast<std::size_t>(frame - 1)]);
    // Four bytes a pixel with no padding between rows, matching the pitch of width * 4 in
    // job_for().
    return {
        {bytes.begin(), bytes.end()},
        size,
        Bytes(static_cast<std::size_t>(size.width) * 4 * static_cast<std::size_t>(size.height))};
}

// The job keeps a raw pointer into picture.pixels, so that buffer must not be resized or freed
// before the decode ends.
DecodeJob job_for(Picture& picture, int frame) {
    return {
        picture.jpeg,           picture.size,          TJPF_BGRX,
        picture.size.width * 4, picture.pixels.data(), "decoding picture " + std::to_string(frame)};
}

// Threads decode every picture as one thread would, and the failure reported is that of the
// picture submitted first, whichever thread met it and however the jobs were reordered.
TEST(DecodeWorkers, DecodeAsOneThreadAndReportTheFirstFailureSubmitted) {
    auto own = JpegDecoder::create("decoding");
    ASSERT_TRUE(own);
    struct Case {
        char const* label;
        std::vector<int> damaged; // frames cut short, so that their decoding fails
        // Empty when finish() must succeed.
        std::string expected_step;
    };
    std::vector<Case> const cases{
        {"none damaged", {}, ""},
        // Picture 15 is the largest: decoded first once the jobs are sorted by size.
        {"a small one before a large one", {9, 15}, "decoding picture 9"},
        {"the last", {16}, "decoding picture 16"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.label);
        auto workers = DecodeWorkers::start(3);
        ASSERT_NE(workers, nullptr);
        std::vector<Picture> pictures;
        for (int frame = 1; frame <= slideshow::frame_count; ++frame) {
            pictures.push_back(built_in(frame));
            if (std::find(test.damaged.begin(), test.damaged.end(), frame) != test.damaged.end())
                pictures.back().jpeg.resize(pictures.back().jpeg.size() / 2);
        }
        // Submission follows frame order, so with 9 and 15 damaged the failure of 9 must win.
        for (int frame = 1; frame <= slideshow::frame_count; ++frame)
            workers->submit(job_for(pictures[static_cast<std::size_t>(frame - 1)], frame));
        auto const status = workers->finish(*own);
        if (test.expected_step.empty()) {
            ASSERT_TRUE(status) << status.error().reason;
        } else {
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error().step, test.expected_step);
            // Shows that the missing half caused the failure, not some other error.
            EXPECT_NE(status.error().reason.find("Premature end"), std::string::npos)
                << status.error().reason;
        }
        for (int frame = 1; test.damaged.empty() && frame <= slideshow::frame_count; ++frame) {
            Picture expected = built_in(frame);
            ASSERT_TRUE(decode(*own, job_for(expected, frame)));
            EXPECT_EQ(pictures[static_cast<std::size_t>(frame - 1)].pixels, expected.pixels)
                << "picture " << frame;
        }
    }
}

} // namespace
} // namespace platform::turbojpeg
