#include "frame_probe.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace reliability {

namespace {

constexpr int frame_count = 16;
constexpr int points_per_frame = 2;
constexpr int grid_step = 11;
// A point tells its frame apart when every other frame differs there by this much in some
// channel: far more than any rounding, so that a near miss cannot pass for a match.
constexpr int distinct = 48;

int difference(std::uint8_t const* a, std::uint8_t const* b) {
    int largest = 0;
    for (int channel = 0; channel < 3; ++channel)
        largest = std::max(largest, std::abs(int{a[channel]} - int{b[channel]}));
    return largest;
}

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    int const shift = std::countr_zero(mask);
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255UL / (mask >> shift));
}

} // namespace

platform::Result<std::unique_ptr<FrameProbe>>
FrameProbe::create(kit::XConnection const& x, kit::ExpectedFrames const& frames) {
    std::unique_ptr<FrameProbe> owner(new FrameProbe(x));
    FrameProbe& probe = *owner;
    platform::PixelRect const client{0, 0, kit::client_on_screen.width,
                                     kit::client_on_screen.height};
    for (int frame = 1; frame <= frame_count; ++frame) {
        platform::PixelRect const slot = kit::slot_in_client(frame);
        int found = 0;
        for (int y = slot.y + grid_step / 2; y < slot.y + slot.height && found < points_per_frame;
             y += grid_step) {
            for (int column = slot.x + grid_step / 2; column < slot.x + slot.width;
                 column += grid_step) {
                if (!client.contains({column, y}))
                    continue;
                std::uint8_t const* const own = frames.client(frame).at(column, y);
                bool unique = true;
                for (int other = 1; other <= frame_count && unique; ++other)
                    unique = other == frame ||
                             difference(own, frames.client(other).at(column, y)) >= distinct;
                if (unique) {
                    probe.m_points.push_back({column, y});
                    ++found;
                    y += slot.height / (points_per_frame + 1); // the next one lower down
                    break;
                }
            }
        }
        if (found == 0)
            return platform::Error{"choosing probe points",
                                   "no point tells frame " + std::to_string(frame) + " apart"};
    }
    for (int frame = 1; frame <= frame_count; ++frame) {
        auto& expected = probe.m_expected[static_cast<std::size_t>(frame - 1)];
        for (platform::PixelPoint const point : probe.m_points) {
            std::uint8_t const* const rgb = frames.client(frame).at(point.x, point.y);
            expected.push_back({rgb[0], rgb[1], rgb[2]});
        }
    }

    std::string const step = "preparing to capture the screen";
    Display* const display = x.display();
    int const screen = DefaultScreen(display);
    if (!XShmQueryExtension(display))
        return platform::Error{step, "the server has no MIT-SHM extension"};
    probe.m_image = XShmCreateImage(display, DefaultVisual(display, screen),
                                    static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap,
                                    nullptr, &probe.m_segment, static_cast<unsigned>(client.width),
                                    static_cast<unsigned>(client.height));
    if (probe.m_image == nullptr)
        return platform::Error{step, "XShmCreateImage refused"};
    probe.m_segment.shmid = ::shmget(IPC_PRIVATE,
                                     static_cast<std::size_t>(probe.m_image->bytes_per_line) *
                                         static_cast<std::size_t>(probe.m_image->height),
                                     IPC_CREAT | 0600);
    if (probe.m_segment.shmid < 0)
        return platform::Error{step, "shmget failed"};
    void* const memory = ::shmat(probe.m_segment.shmid, nullptr, 0);
    ::shmctl(probe.m_segment.shmid, IPC_RMID, nullptr); // gone once both sides detach
    if (memory == reinterpret_cast<void*>(std::intptr_t{-1}))
        return platform::Error{step, "shmat failed"};
    probe.m_segment.shmaddr = probe.m_image->data = static_cast<char*>(memory);
    probe.m_segment.readOnly = False;
    if (!XShmAttach(display, &probe.m_segment))
        return platform::Error{step, "XShmAttach refused"};
    XSync(display, False);
    probe.m_attached = true;
    return owner;
}

FrameProbe::~FrameProbe() {
    if (m_attached) {
        XShmDetach(m_x.display(), &m_segment);
        XSync(m_x.display(), False);
    }
    if (m_segment.shmaddr != nullptr)
        ::shmdt(m_segment.shmaddr);
    if (m_image != nullptr) {
        m_image->data = nullptr; // the shared memory is not the image's to free
        XDestroyImage(m_image);
    }
}

platform::Result<std::optional<int>> FrameProbe::frame_on_screen() const {
    if (!XShmGetImage(m_x.display(), m_x.root(), m_image, kit::client_on_screen.x,
                      kit::client_on_screen.y, AllPlanes))
        return platform::Error{"capturing the screen", "XShmGetImage refused"};
    Visual const* visual = DefaultVisual(m_x.display(), DefaultScreen(m_x.display()));
    std::vector<Colour> seen;
    seen.reserve(m_points.size());
    for (platform::PixelPoint const point : m_points) {
        unsigned long const pixel = XGetPixel(m_image, point.x, point.y);
        seen.push_back({channel(pixel, visual->red_mask), channel(pixel, visual->green_mask),
                        channel(pixel, visual->blue_mask)});
    }
    for (int frame = 1; frame <= frame_count; ++frame) {
        if (m_expected[static_cast<std::size_t>(frame - 1)] == seen)
            return std::optional<int>{frame};
    }
    return std::optional<int>{};
}

} // namespace reliability
