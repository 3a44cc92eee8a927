// One first pass over the sixteen built-in pictures in a fresh process, timed: nothing of
// the decoder's code, tables or output memory is warm yet, as at the slideshow's start.
//
//   slideshow_decode_once raw        a bare tjDecompress2 loop into freshly allocated memory
//   slideshow_decode_once raw-huge   the same loop into the slideshow's block of memory, which
//                                    asks for 2 MiB pages: what the page size alone is worth
//   slideshow_decode_once slideshow  the slideshow's picture store (needs $DISPLAY): sixteen
//                                    X images in one block of memory
//   slideshow_decode_once slideshow XVFB_PID
//                                    then also moves the pictures into pixmaps of the X
//                                    server, as the slideshow does after its first picture,
//                                    and prints "move slideshow client_cpu_ns <ns>
//                                    server_cpu_ns <ns>": the CPU that costs this process and
//                                    the X server (process XVFB_PID), until the server is done
//
// Prints "fresh <mode> wall_ns <ns> cpu_ns <ns>" (the process's CPU time, page faults
// included); the time covers the decoder's handle, the output
// memory and the sixteen decodes.

#include "platform/turbojpeg/pixel_block.h"
#include "platform/x11/picture_store.h"
#include "platform/x11/x_display.h"
#include "slideshow/picture_set.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <turbojpeg.h>
#include <utility>

namespace {

long long now_ns(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Stopwatch {
    long long wall = now_ns(CLOCK_MONOTONIC);
    long long cpu = now_ns(CLOCK_PROCESS_CPUTIME_ID);

    void report(char const* mode) const {
        std::printf("fresh %s wall_ns %lld cpu_ns %lld\n", mode, now_ns(CLOCK_MONOTONIC) - wall,
                    now_ns(CLOCK_PROCESS_CPUTIME_ID) - cpu);
    }
};

// Where the raw loop's pixels go.
enum class Memory { plain, huge_pages };

int raw(Memory memory) {
    Stopwatch const stopwatch;
    tjhandle const handle = tjInitDecompress();
    std::size_t offsets[slideshow::frame_count + 1] = {};
    int widths[slideshow::frame_count] = {};
    int heights[slideshow::frame_count] = {};
    for (int frame = 1; frame <= slideshow::frame_count; ++frame) {
        auto const jpeg = slideshow::embedded_picture(frame);
        auto const index = static_cast<std::size_t>(frame - 1);
        int subsampling = 0;
        int colour_space = 0;
        if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &widths[index], &heights[index],
                                &subsampling, &colour_space) != 0)
            return 1;
        offsets[index + 1] = offsets[index] + static_cast<std::size_t>(widths[index]) *
                                                  static_cast<std::size_t>(heights[index]) * 4;
    }
    std::size_t const total = offsets[slideshow::frame_count];
    std::unique_ptr<unsigned char[]> plain;
    platform::turbojpeg::PixelBlock block;
    unsigned char* pixels = nullptr;
    if (memory == Memory::plain) {
        plain.reset(new unsigned char[total]);
        pixels = plain.get();
    } else {
        auto mapped = platform::turbojpeg::PixelBlock::map(total, "decoding");
        if (!mapped)
            return 1;
        block = std::move(mapped).value();
        pixels = block.data();
    }
    for (int frame = 1; frame <= slideshow::frame_count; ++frame) {
        auto const jpeg = slideshow::embedded_picture(frame);
        auto const index = static_cast<std::size_t>(frame - 1);
        if (tjDecompress2(handle, jpeg.data(), jpeg.size(), pixels + offsets[index], widths[index],
                          widths[index] * 4, heights[index], TJPF_BGRX, 0) != 0)
            return 1;
    }
    tjDestroy(handle);
    stopwatch.report(memory == Memory::plain ? "raw" : "raw-huge");
    return 0;
}

// The CPU time of every thread of process `pid`, in ns, from their schedstat files, which
// anybody may read: the X server may belong to another user.
std::optional<long long> server_cpu_ns(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error)
        return std::nullopt;
    long long total = 0;
    for (auto const& task : tasks) {
        std::ifstream schedstat(task.path() / "schedstat");
        long long on_cpu = 0;
        if (!(schedstat >> on_cpu))
            return std::nullopt;
        total += on_cpu;
    }
    return total;
}

int slideshow_store(std::optional<pid_t> server) {
    auto display = platform::x11::XDisplay::open();
    if (!display) {
        std::fprintf(stderr, "%s\n", display.error().reason.c_str());
        return 1;
    }
    Stopwatch const stopwatch;
    auto store = platform::x11::PictureStore::create(**display);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().reason.c_str());
        return 1;
    }
    for (int frame = 1; frame <= slideshow::frame_count; ++frame) {
        if (auto size = (*store)->add(frame, slideshow::embedded_picture(frame), "decoding");
            !size) {
            std::fprintf(stderr, "%s\n", size.error().reason.c_str());
            return 1;
        }
    }
    stopwatch.report("slideshow");
    if (!server)
        return 0;
    // What the program pays for that move, and what the server does.
    Display* const x = (*display)->get();
    platform::x11::XGc const gc(XCreateGC(x, (*display)->root(), 0, nullptr), {x});
    XSync(x, False);
    auto const server_before = server_cpu_ns(*server);
    long long const client_before = now_ns(CLOCK_PROCESS_CPUTIME_ID);
    (*store)->keep_on_server((*display)->root(), gc.get());
    XSync(x, False);
    long long const client_cpu = now_ns(CLOCK_PROCESS_CPUTIME_ID) - client_before;
    auto const server_after = server_cpu_ns(*server);
    if (!server_before || !server_after) {
        std::fprintf(stderr, "cannot read the X server's CPU time\n");
        return 1;
    }
    std::printf("move slideshow client_cpu_ns %lld server_cpu_ns %lld\n", client_cpu,
                *server_after - *server_before);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string const mode = argc > 1 ? argv[1] : "";
    if (mode == "raw")
        return raw(Memory::plain);
    if (mode == "raw-huge")
        return raw(Memory::huge_pages);
    if (mode == "slideshow")
        return slideshow_store(argc > 2 ? std::optional<pid_t>(std::atoi(argv[2])) : std::nullopt);
    std::fprintf(stderr, "usage: slideshow_decode_once raw|raw-huge|slideshow [XVFB_PID]\n");
    return 2;
}
