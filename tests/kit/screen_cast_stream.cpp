/*
 * Receives raw video from one PipeWire node and keeps a tightly packed copy of the newest frame
 * for other threads to read. connect() opens the daemon's socket, starts a loop thread and offers
 * the pixel formats it can read; the format is agreed and frames arrive later, in callbacks on
 * that thread. The callbacks and the reading methods meet in State, whose mutex guards the frame,
 * its description and the error. The first error stays for good and makes waiting and capturing
 * fail from then on, even if a frame is already held.
 */
#include "kit/screen_cast_stream.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace kit {

namespace {

// Runs pw_init once per process, however many streams are connected and from whichever threads.
void initialise_pipewire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// The pixel layouts taken, 4 bytes each: where red, green and blue sit.
struct PixelLayout {
    spa_video_format format;
    int red;
    int green;
    int blue;
};

// Offsets are in memory order: a BGRx pixel is the bytes blue, green, red, unused, so red sits at
// 2. connect() offers these same four formats, and the two lists must change together, because
// keep() fails the stream on a format without a layout.
constexpr PixelLayout pixel_layouts[] = {
    {SPA_VIDEO_FORMAT_BGRx, 2, 1, 0},
    {SPA_VIDEO_FORMAT_BGRA, 2, 1, 0},
    {SPA_VIDEO_FORMAT_RGBx, 0, 1, 2},
    {SPA_VIDEO_FORMAT_RGBA, 0, 1, 2},
};

// Gives null for a format outside the table, which includes the unknown format State starts with,
// so a frame that came before any agreement is refused too.
PixelLayout const* layout_of(std::uint32_t format) {
    for (PixelLayout const& layout : pixel_layouts) {
        if (layout.format == format)
            return &layout;
    }
    return nullptr;
}

} // namespace

// PipeWire keeps this object's address as the data of its callbacks, so it must not move. Handing
// over the unique_ptr that owns it leaves the address as it was.
struct ScreenCastStream::State {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    // The stream links this hook into its own list, so it has to outlive the stream. The
    // destructor's body destroys the stream before the members go.
    spa_hook listener{};

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    // What was agreed last, which applies to the frames still to come.
    std::uint32_t format = SPA_VIDEO_FORMAT_UNKNOWN;
    platform::PixelSize negotiated{};
    // The newest frame: 4 bytes a pixel in `format`'s order, rows without padding.
    std::vector<std::uint8_t> pixels;
    // Format and size of the pixels held. They differ from the agreed ones between a new agreement
    // and the first frame that follows it.
    std::uint32_t pixels_format = SPA_VIDEO_FORMAT_UNKNOWN;
    platform::PixelSize size{};
    // Counts the frames copied; buffers that were skipped or refused do not add to it.
    std::uint64_t frames = 0;
    std::chrono::steady_clock::time_point last_frame;
    std::string error;

    // Stopping the thread comes first, so that no callback runs while its objects are torn down.
    // The rest goes in reverse order of creation, the loop last because the context runs on it.
    // The null checks let connect() give up at any step and leave the clean-up to this.
    ~State() {
        if (loop != nullptr)
            pw_thread_loop_stop(loop);
        if (stream != nullptr)
            pw_stream_destroy(stream);
        if (core != nullptr)
            pw_core_disconnect(core);
        if (context != nullptr)
            pw_context_destroy(context);
        if (loop != nullptr)
            pw_thread_loop_destroy(loop);
    }

    // Must be called without the mutex, which is not recursive. Only the first reason is kept,
    // since later ones are often its consequences, and waiters are woken so that they needn't sit
    // out their timeout.
    void fail(std::string reason) {
        {
            std::lock_guard lock(mutex);
            if (error.empty())
                error = std::move(reason);
        }
        arrived.notify_all();
    }

    // The format agreed: asks for buffers the stream maps into memory.
    void param_changed(std::uint32_t id, spa_pod const* param) {
        // PipeWire also reports other parameters here, and a null format when the format is
        // cleared; neither calls for buffers.
        if (id != SPA_PARAM_Format || param == nullptr)
            return;
        std::uint32_t media_type = 0;
        std::uint32_t media_subtype = 0;
        spa_video_info_raw info{};
        if (spa_format_parse(param, &media_type, &media_subtype) < 0 ||
            media_type != SPA_MEDIA_TYPE_video || media_subtype != SPA_MEDIA_SUBTYPE_raw ||
            spa_format_video_raw_parse(param, &info) < 0) {
            fail("the screen cast's format is not raw video");
            return;
        }
        {
            std::lock_guard lock(mutex);
            format = info.format;
            negotiated = {static_cast<int>(info.size.width), static_cast<int>(info.size.height)};
        }
        std::uint8_t buffer[256];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        // The data types are a mask with one bit per type number: MemPtr is 1 and MemFd is 2, so
        // the mask is 2 | 4 = 6. DMA-BUF is not among them, so keep() can read the frame with a
        // plain memcpy.
        spa_pod const* params[] = {static_cast<spa_pod const*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))))};
        pw_stream_update_params(stream, params, 1);
    }

    // Keeps the newest buffer's pixels and gives every buffer back.
    void process() {
        // With buffers A, B and C waiting, A goes back when B is taken and B when C is, which
        // leaves C to be read. A buffer not given back would be lost to the producer, which has
        // only a few.
        pw_buffer* newest = nullptr;
        while (pw_buffer* next = pw_stream_dequeue_buffer(stream)) {
            if (newest != nullptr)
                pw_stream_queue_buffer(stream, newest);
            newest = next;
        }
        if (newest == nullptr)
            return;
        spa_buffer const* const buffer = newest->buffer;
        // A buffer that is unmapped, empty or marked corrupted brings no picture: the previous
        // frame stays and the count does not move.
        if (buffer->n_datas > 0 && buffer->datas[0].data != nullptr &&
            buffer->datas[0].chunk->size > 0 &&
            (static_cast<std::uint32_t>(buffer->datas[0].chunk->flags) &
             SPA_CHUNK_FLAG_CORRUPTED) == 0)
            keep(buffer->datas[0]);
        // Given back only after the copy, because the producer may overwrite it from then on.
        pw_stream_queue_buffer(stream, newest);
    }

    // Copies one mapped buffer into `pixels` under the lock, or fails the stream when the buffer
    // is too small for the agreed size.
    void keep(spa_data const& data) {
        std::unique_lock lock(mutex);
        std::size_t const width = static_cast<std::size_t>(negotiated.width);
        std::size_t const height = static_cast<std::size_t>(negotiated.height);
        std::size_t const row = width * 4;
        // The stride may exceed the row because of padding. One that is zero or negative is taken
        // as rows without padding.
        std::size_t const stride =
            data.chunk->stride > 0 ? static_cast<std::size_t>(data.chunk->stride) : row;
        // The offset is taken modulo the buffer's size, as SPA defines it; the test for zero
        // avoids a division by zero.
        std::size_t const offset = data.maxsize > 0 ? data.chunk->offset % data.maxsize : 0;
        // The last row needs only its pixels, not its padding: 100x50 with a stride of 448 needs
        // 448 * 49 + 400 = 22352 bytes. A height of zero is tested first, as height - 1 would wrap
        // around.
        if (layout_of(format) == nullptr || stride < row || height == 0 ||
            offset + stride * (height - 1) + row > data.maxsize) {
            lock.unlock();
            fail("a frame of the screen cast does not hold its size");
            return;
        }
        pixels.resize(row * height);
        auto const* source = static_cast<std::uint8_t const*>(data.data) + offset;
        for (std::size_t y = 0; y < height; ++y)
            std::memcpy(pixels.data() + y * row, source + y * stride, row);
        // Set under the same lock as the pixels, so that a reader never pairs them with another
        // frame's layout or size.
        pixels_format = format;
        size = negotiated;
        ++frames;
        last_frame = std::chrono::steady_clock::now();
        lock.unlock();
        arrived.notify_all();
    }
};

ScreenCastStream::ScreenCastStream(std::unique_ptr<State> state) : m_state(std::move(state)) {}

// Defined here, where State is complete, as the unique_ptr needs to delete it.
ScreenCastStream::~ScreenCastStream() = default;

// Returns once the stream is set up, usually before a format is agreed or a frame has come;
// callers use wait_for_frame() for that. Until the core takes the descriptor, each failing step
// has to close it itself, while the PipeWire objects made so far are released by State's
// destructor.
platform::Result<std::unique_ptr<ScreenCastStream>>
ScreenCastStream::connect(std::string const& socket, std::uint32_t node) {
    std::string const step = "connecting to the screen cast's PipeWire node";
    initialise_pipewire();
    // The daemon's socket, connected here: the library looks for it only in this process's
    // own runtime folder.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero: with Linux's 108 bytes, 107 characters fit and 108
    // are refused.
    if (socket.size() >= sizeof(address.sun_path))
        return platform::Error{step, "the socket's path is too long: " + socket};
    std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
    int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return platform::Error{step, std::string("socket: ") + std::strerror(errno)};
    if (::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof(address)) != 0) {
        // Saved first, because close() may change errno.
        int const error = errno;
        ::close(fd);
        return platform::Error{step, "connect " + socket + ": " + std::strerror(error)};
    }

    auto state = std::make_unique<State>();
    state->loop = pw_thread_loop_new("slideshow-screen-cast", nullptr);
    if (state->loop == nullptr) {
        ::close(fd);
        return platform::Error{step, "pw_thread_loop_new failed"};
    }
    state->context = pw_context_new(pw_thread_loop_get_loop(state->loop), nullptr, 0);
    if (state->context == nullptr) {
        ::close(fd);
        return platform::Error{step, "pw_context_new failed"};
    }
    if (pw_thread_loop_start(state->loop) < 0) {
        ::close(fd);
        return platform::Error{step, "pw_thread_loop_start failed"};
    }

    // PipeWire keeps a pointer to this table rather than a copy, hence the static. One table
    // serves every stream, as each callback finds its own State through `data`.
    static pw_stream_events const events = [] {
        pw_stream_events table{};
        table.version = PW_VERSION_STREAM_EVENTS;
        table.state_changed = [](void* data, pw_stream_state, pw_stream_state now,
                                 char const* error) {
            if (now == PW_STREAM_STATE_ERROR)
                static_cast<State*>(data)->fail(std::string("the stream failed: ") +
                                                (error != nullptr ? error : "no reason given"));
        };
        table.param_changed = [](void* data, std::uint32_t id, spa_pod const* param) {
            static_cast<State*>(data)->param_changed(id, param);
        };
        table.process = [](void* data) { static_cast<State*>(data)->process(); };
        return table;
    }();

    // The loop's thread is already running, so its objects may be touched only under this lock. It
    // also holds the callbacks back until `stream` is set, which param_changed() and process()
    // use.
    pw_thread_loop_lock(state->loop);
    // The core takes the descriptor, even when it fails.
    state->core = pw_context_connect_fd(state->context, fd, nullptr, 0);
    int connected = -1;
    if (state->core != nullptr) {
        state->stream =
            pw_stream_new(state->core, "slideshow-tests-capture",
                          pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                            "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    }
    if (state->stream != nullptr) {
        // Listening starts before the stream connects, so that no early event is missed.
        pw_stream_add_listener(state->stream, &state->listener, &events, state.get());
        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        spa_rectangle const smallest{1, 1};
        spa_rectangle const usual{1280, 800};
        spa_rectangle const largest{16384, 16384};
        spa_fraction const no_rate{0, 1};
        spa_fraction const fastest{1000, 1};
        // In an enumerated choice the first value is the default and is listed again among the
        // alternatives: five values for four formats. The ranges give default, minimum and
        // maximum, and a rate of 0/1 admits a source that sends frames only on changes.
        spa_pod const* params[] = {static_cast<spa_pod const*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                                   SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx,
                                   SPA_VIDEO_FORMAT_RGBA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&usual, &smallest, &largest),
            SPA_FORMAT_VIDEO_framerate,
            SPA_POD_CHOICE_RANGE_Fraction(&no_rate, &no_rate, &fastest)))};
        // MAP_BUFFERS is what fills the data pointer process() reads. Without the RT_PROCESS flag,
        // process() runs on the loop's thread, where taking a mutex and allocating are acceptable.
        connected = pw_stream_connect(
            state->stream, PW_DIRECTION_INPUT, node,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
            params, 1);
    }
    // Failures are reported only after this, because returning destroys State, and the loop must
    // not be stopped with its lock held.
    pw_thread_loop_unlock(state->loop);
    if (state->core == nullptr)
        return platform::Error{step, std::string("pw_context_connect_fd: ") + std::strerror(errno)};
    if (state->stream == nullptr)
        return platform::Error{step, "pw_stream_new failed"};
    if (connected < 0)
        return platform::Error{step,
                               std::string("pw_stream_connect: ") + std::strerror(-connected)};
    return std::unique_ptr<ScreenCastStream>(new ScreenCastStream(std::move(state)));
}

// A caller takes frames() before a change and passes it here: with 7, the wait ends at the 8th
// frame. The condition is tested before sleeping, so a frame that has already come returns at
// once.
platform::Outcome ScreenCastStream::wait_for_frame(std::uint64_t count,
                                                   std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_state->mutex);
    bool const arrived = m_state->arrived.wait_for(
        lock, timeout, [&] { return m_state->frames > count || !m_state->error.empty(); });
    if (!m_state->error.empty())
        return platform::Error{"reading the screen cast", m_state->error};
    if (!arrived)
        return platform::Error{"reading the screen cast",
                               "no frame after " + std::to_string(timeout.count()) + " ms"};
    return {};
}

std::uint64_t ScreenCastStream::frames() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->frames;
}

// The moment the copy was finished here, not a time from the compositor; the clock's epoch before
// the first frame.
std::chrono::steady_clock::time_point ScreenCastStream::last_frame_time() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->last_frame;
}

platform::Result<platform::PixelSize> ScreenCastStream::frame_size() const {
    std::lock_guard lock(m_state->mutex);
    if (!m_state->error.empty())
        return platform::Error{"reading the screen cast", m_state->error};
    if (m_state->frames == 0)
        return platform::Error{"reading the screen cast", "no frame yet"};
    return m_state->size;
}

// Holds the lock for the whole copy, so the picture comes from a single frame, and the loop's
// thread waits meanwhile to store the next.
platform::Result<RgbImage> ScreenCastStream::capture(platform::PixelRect area) const {
    std::lock_guard lock(m_state->mutex);
    std::string const step = "capturing the screen cast";
    if (!m_state->error.empty())
        return platform::Error{step, m_state->error};
    if (m_state->frames == 0)
        return platform::Error{step, "no frame yet"};
    platform::PixelSize const size = m_state->size;
    // An area that sticks out is refused, not clipped: in a frame 1920 wide, x = 1900 with width
    // 40 intersects to width 20 and differs. The pointer arithmetic below relies on this.
    if (platform::intersect(area, {0, 0, size.width, size.height}) != area)
        return platform::Error{step, "the area lies outside the " + std::to_string(size.width) +
                                         "x" + std::to_string(size.height) + " frame"};
    // Never null here: keep() stores only formats that have a layout, and at least one frame was
    // kept.
    PixelLayout const& layout = *layout_of(m_state->pixels_format);
    RgbImage image(area.width, area.height);
    for (int y = 0; y < area.height; ++y) {
        // Rows are packed, so the width alone gives the place: for (10, 5) in a frame 1920 wide,
        // (5 * 1920 + 10) * 4 = byte 38440.
        std::uint8_t const* source =
            m_state->pixels.data() +
            (static_cast<std::size_t>(area.y + y) * static_cast<std::size_t>(size.width) +
             static_cast<std::size_t>(area.x)) *
                4;
        for (int x = 0; x < area.width; ++x, source += 4) {
            std::uint8_t* const target = image.at(x, y);
            target[0] = source[layout.red];
            target[1] = source[layout.green];
            target[2] = source[layout.blue];
        }
    }
    return image;
}

} // namespace kit
