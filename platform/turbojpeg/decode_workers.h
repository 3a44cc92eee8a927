#pragma once

#include "platform/turbojpeg/jpeg_decoder.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <span>
#include <string>
#include <vector>

namespace platform::turbojpeg {

// One picture to decode and where its pixels go: `size` as its header gave it, rows of
// `pitch` bytes in TurboJPEG pixel format `pixel_format`. A failure is reported for `step`.
struct DecodeJob {
    std::span<const std::uint8_t> jpeg;
    platform::PixelSize size;
    int pixel_format = 0;
    int pitch = 0;
    std::uint8_t* pixels = nullptr;
    std::string step;
};

// Decodes `job` on this thread with `decoder`.
platform::Outcome decode(JpegDecoder& decoder, DecodeJob const& job);

// Decodes pictures on threads of their own, each with a decoder of its own, while the
// caller's thread goes on handing them out; finish() puts the caller's thread to the same
// work, then ends the threads. The threads touch nothing but the jobs' pixels.
class DecodeWorkers {
public:
    // How many threads to start beside the caller's so that the CPUs this process may run on
    // are all decoding: none on one CPU.
    static int useful_threads();

    // Starts up to `threads` threads; null when none could be started (the system refused a
    // thread or its decoder), and the caller decodes on its own thread instead.
    static std::unique_ptr<DecodeWorkers> start(int threads);

    DecodeWorkers(DecodeWorkers const&) = delete;
    DecodeWorkers& operator=(DecodeWorkers const&) = delete;
    ~DecodeWorkers(); // ends the threads after the jobs they have begun, dropping the rest

    // Queues `job`; a thread starts on it at once if one is free.
    void submit(DecodeJob job);

    // Decodes the jobs no thread has begun with `decoder` on this thread, largest first,
    // waits for the threads' jobs and ends the threads. Gives the failure of the job
    // submitted first among those that failed. Once finished, the workers take no more jobs.
    platform::Outcome finish(JpegDecoder& decoder);

private:
    struct Entry {
        DecodeJob job;
        std::size_t order; // when it was submitted
        std::optional<platform::Error> failure;
        std::exception_ptr thrown; // what the decode threw, as a failed allocation
    };
    struct Worker {
        DecodeWorkers* owner;
        JpegDecoder decoder;
        pthread_t thread{};
    };

    DecodeWorkers() = default;

    static void* run(void* worker);
    // Takes jobs and decodes them with `decoder` until none is left and no more will come.
    void work(JpegDecoder& decoder);
    void join_threads();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Entry> m_jobs; // a deque, so that growing it moves no job being decoded
    std::size_t m_next = 0;   // the first job nobody has taken
    bool m_closing = false;   // no more jobs will come
    std::vector<std::unique_ptr<Worker>> m_workers;
};

// Gives the `bytes` from `first` their pages now, in one call, before they are written:
// cheaper than a page fault for each. Does nothing where the kernel cannot (before 5.14).
void populate_pages(std::uint8_t* first, std::size_t bytes);

} // namespace platform::turbojpeg
