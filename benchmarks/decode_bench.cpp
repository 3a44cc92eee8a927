// The cost of turning the sixteen built-in pictures into pixels ready for the screen, warm,
// in one process: the slideshow's own decoder beside a bare tjDecompress2 loop over the same
// bytes into the same layout (the floor). With a display, also the slideshow's whole picture
// store: sixteen X images in a new block of memory, decoded in place, per iteration.

#include "platform/turbojpeg/jpeg_decoder.h"
#include "platform/x11/picture_store.h"
#include "platform/x11/x_display.h"
#include "slideshow/picture_set.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <turbojpeg.h>
#include <vector>

namespace {

struct Layout {
    std::array<platform::PixelSize, slideshow::frame_count> sizes{};
    std::array<std::size_t, slideshow::frame_count> offsets{};
    std::size_t total_bytes = 0;
};

// Each picture's size and its place in one block of 32-bit pixels, as in the slideshow's
// picture store.
Layout const& picture_layout() {
    static Layout const layout = [] {
        Layout result;
        tjhandle const handle = tjInitDecompress();
        for (int frame = 1; frame <= slideshow::frame_count; ++frame) {
            auto const jpeg = slideshow::embedded_picture(frame);
            auto const index = static_cast<std::size_t>(frame - 1);
            int subsampling = 0;
            int colour_space = 0;
            if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &result.sizes[index].width,
                                    &result.sizes[index].height, &subsampling, &colour_space) != 0)
                std::abort();
            result.offsets[index] = result.total_bytes;
            result.total_bytes += static_cast<std::size_t>(result.sizes[index].width) *
                                  static_cast<std::size_t>(result.sizes[index].height) * 4;
        }
        tjDestroy(handle);
        return result;
    }();
    return layout;
}

void count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * slideshow::frame_count);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(picture_layout().total_bytes));
}

void BM_RawTjDecompress2(benchmark::State& state) {
    Layout const& layout = picture_layout();
    std::vector<unsigned char> pixels(layout.total_bytes);
    tjhandle const handle = tjInitDecompress();
    for (auto _ : state) {
        for (int frame = 1; frame <= slideshow::frame_count; ++frame) {
            auto const jpeg = slideshow::embedded_picture(frame);
            auto const index = static_cast<std::size_t>(frame - 1);
            auto const size = layout.sizes[index];
            if (tjDecompress2(handle, jpeg.data(), jpeg.size(),
                              pixels.data() + layout.offsets[index], size.width, size.width * 4,
                              size.height, TJPF_BGRX, 0) != 0)
                state.SkipWithError(tjGetErrorStr2(handle));
        }
        benchmark::ClobberMemory();
    }
    tjDestroy(handle);
    count(state);
}
BENCHMARK(BM_RawTjDecompress2)->Unit(benchmark::kMillisecond);

void BM_SlideshowDecoder(benchmark::State& state) {
    Layout const& layout = picture_layout();
    std::vector<unsigned char> pixels(layout.total_bytes);
    auto decoder = platform::turbojpeg::JpegDecoder::create("benchmark");
    if (!decoder) {
        state.SkipWithError(decoder.error().reason.c_str());
        return;
    }
    for (auto _ : state) {
        for (int frame = 1; frame <= slideshow::frame_count; ++frame) {
            auto const jpeg = slideshow::embedded_picture(frame);
            auto const index = static_cast<std::size_t>(frame - 1);
            auto size = decoder->read_size(jpeg, "benchmark");
            if (!size || !decoder->decode(jpeg, *size, TJPF_BGRX, size->width * 4,
                                          pixels.data() + layout.offsets[index], "benchmark")) {
                state.SkipWithError("decoding failed");
                break;
            }
        }
        benchmark::ClobberMemory();
    }
    count(state);
}
BENCHMARK(BM_SlideshowDecoder)->Unit(benchmark::kMillisecond);

// The slideshow's whole path, as at each start: sixteen images, a new block and the decoding
// into it (on every CPU, by the store's threads).
void BM_SlideshowPictureStore(benchmark::State& state, platform::x11::XDisplay* display) {
    for (auto _ : state) {
        auto store = platform::x11::PictureStore::create(*display);
        if (!store) {
            state.SkipWithError(store.error().reason.c_str());
            break;
        }
        for (int frame = 1; frame <= slideshow::frame_count; ++frame) {
            if (!(*store)->add(frame, slideshow::embedded_picture(frame), "benchmark")) {
                state.SkipWithError("decoding failed");
                break;
            }
        }
    }
    count(state);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The picture store needs an X server; without one (as in CI) it is left out.
    std::unique_ptr<platform::x11::XDisplay> display;
    if (std::getenv("DISPLAY") != nullptr) {
        if (auto opened = platform::x11::XDisplay::open())
            display = std::move(opened).value();
    }
    if (display)
        benchmark::RegisterBenchmark("BM_SlideshowPictureStore", BM_SlideshowPictureStore,
                                     display.get())
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime(); // its decoding threads' time too
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
