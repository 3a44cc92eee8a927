// A failed allocation while a picture is decoded comes back from DecodeWorkers::finish(),
// whichever thread met it. A decoding thread allocates only when a decode fails (the texts of
// its Error), so this program makes one fail there on purpose: it replaces operator new so that
// one chosen allocation fails.

#include "platform/turbojpeg/decode_workers.h"
#include "slideshow/picture_set.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iterator>
#include <new>
#include <string>
#include <turbojpeg.h>
#include <vector>

namespace {

// While `counting` is set, allocation number `refused_allocation` (from 1, on any thread)
// fails as it does when memory is exhausted.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> refused_allocation{0};

} // namespace

void* operator new(std::size_t size) {
    if (counting && allocations.fetch_add(1) + 1 == refused_allocation)
        throw std::bad_alloc();
    if (void* const memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

// As the standard one does; replaced too, so that every single object's memory comes from
// malloc, which the sanitizer build would otherwise see given back with a different call.
void* operator new(std::size_t size, std::nothrow_t const&) noexcept {
    try {
        return ::operator new(size);
    } catch (std::bad_alloc const&) {
        return nullptr;
    }
}

// Out of line, so that the compiler, seeing free() inlined where operator new's memory goes,
// does not take it for a mismatched pair.
[[gnu::noinline]] void operator delete(void* memory) noexcept {
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void* memory, std::nothrow_t const&) noexcept {
    std::free(memory);
}

namespace platform::turbojpeg {
namespace {

// Picture 9 cut short, whose decoding fails: each allocation from its submission to the end
// of finish() is made to fail in turn, those of the failure's Error on the thread that decoded
// it included. A worker or finish()'s own thread takes the job, whichever comes first; either
// way, a failed allocation comes out as std::bad_alloc and never as a successful decode.
TEST(DecodeWorkersAllocation, FailedAllocationDuringADecodeIsRaisedByFinish) {
    auto own = JpegDecoder::create("decoding");
    ASSERT_TRUE(own);
    auto const bytes = slideshow::embedded_picture(9);
    std::vector<std::uint8_t> const cut(bytes.begin(), bytes.begin() + std::ssize(bytes) / 2);
    platform::PixelSize const size =
        slideshow::stored_picture_size(slideshow::picture_layout[9 - 1]);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size.width) * 4 *
                                     static_cast<std::size_t>(size.height));
    int raised_by_finish = 0;
    long allocation = 1;
    for (;; ++allocation) {
        SCOPED_TRACE("allocation " + std::to_string(allocation));
        ASSERT_LT(allocation, 100) << "the refusals never ended";
        auto workers = DecodeWorkers::start(2);
        ASSERT_NE(workers, nullptr);
        DecodeJob job{cut, size, TJPF_BGRX, size.width * 4, pixels.data(), "decoding picture 9"};
        Outcome status;
        bool submitted = false;
        bool raised = false;
        allocations = 0;
        refused_allocation = allocation;
        counting = true;
        try {
            workers->submit(std::move(job));
            submitted = true;
            status = workers->finish(*own);
        } catch (std::bad_alloc const&) {
            raised = true;
        }
        counting = false;
        EXPECT_TRUE(raised || status.is_error()) << "the damaged picture passed as decoded";
        raised_by_finish += raised && submitted ? 1 : 0;
        if (allocations < allocation) {
            // Nothing was refused: the decode's own failure.
            ASSERT_TRUE(status.is_error());
            EXPECT_EQ(status.error().step, "decoding picture 9");
            break;
        }
    }
    EXPECT_GT(raised_by_finish, 0) << "no refused allocation came out of finish()";
    std::printf("%ld allocations refused in turn, %d of them raised by finish()\n", allocation - 1,
                raised_by_finish);
}

} // namespace
} // namespace platform::turbojpeg
