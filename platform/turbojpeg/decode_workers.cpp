#include "platform/turbojpeg/decode_workers.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::turbojpeg {

using platform::Outcome;

namespace {

// TurboJPEG keeps its buffers on the heap; a decoding thread needs little of its stack, and
// a small one is less address space to reserve.
constexpr std::size_t worker_stack_bytes = 256 * 1024;

std::size_t pixel_count(DecodeJob const& job) {
    return static_cast<std::size_t>(job.size.width) * static_cast<std::size_t>(job.size.height);
}

} // namespace

Outcome decode(JpegDecoder& decoder, DecodeJob const& job) {
    populate_pages(job.pixels,
                   static_cast<std::size_t>(job.pitch) * static_cast<std::size_t>(job.size.height));
    return decoder.decode(job.jpeg, job.size, job.pixel_format, job.pitch, job.pixels, job.step);
}

int DecodeWorkers::useful_threads() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // A process bound to some CPUs (taskset) would only slow down with more threads.
    int const count = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0
                          ? CPU_COUNT(&cpus)
                          : static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
    return std::max(count, 1) - 1;
}

std::unique_ptr<DecodeWorkers> DecodeWorkers::start(int threads) {
    std::unique_ptr<DecodeWorkers> workers(new DecodeWorkers);
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0)
        return nullptr;
    // A refusal leaves the default size, which serves as well.
    static_cast<void>(::pthread_attr_setstacksize(&attributes, worker_stack_bytes));
    for (int i = 0; i < threads; ++i) {
        // Made here, so that a thread starts only with a decoder ready to work.
        auto decoder = JpegDecoder::create("starting a decoding thread");
        if (!decoder)
            break;
        auto worker = std::make_unique<Worker>(Worker{workers.get(), std::move(decoder).value()});
        if (::pthread_create(&worker->thread, &attributes, &DecodeWorkers::run, worker.get()) != 0)
            break;
        workers->m_workers.push_back(std::move(worker));
    }
    ::pthread_attr_destroy(&attributes);
    if (workers->m_workers.empty())
        return nullptr;
    return workers;
}

DecodeWorkers::~DecodeWorkers() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        m_next = m_jobs.size(); // what nobody has begun is not needed any more
    }
    m_wake.notify_all();
    join_threads();
}

void DecodeWorkers::join_threads() {
    for (auto const& worker : m_workers)
        ::pthread_join(worker->thread, nullptr);
    m_workers.clear();
}

void DecodeWorkers::submit(DecodeJob job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back({std::move(job), m_jobs.size(), std::nullopt, nullptr});
    }
    m_wake.notify_one();
}

void* DecodeWorkers::run(void* worker) {
    auto* const self = static_cast<Worker*>(worker);
    self->owner->work(self->decoder);
    return nullptr;
}

void DecodeWorkers::work(JpegDecoder& decoder) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_next < m_jobs.size() || m_closing; });
        if (m_next == m_jobs.size())
            return; // closing, and nothing left
        Entry& entry = m_jobs[m_next++];
        lock.unlock();
        std::optional<platform::Error> failure;
        std::exception_ptr thrown;
        try {
            Outcome const status = decode(decoder, entry.job);
            if (!status)
                failure = status.error();
        } catch (...) {
            // No exception may leave a thread: finish() raises it again on the thread that
            // waits for the decodes, which goes on to report it.
            thrown = std::current_exception();
        }
        lock.lock();
        entry.failure = std::move(failure);
        entry.thrown = std::move(thrown);
    }
}

Outcome DecodeWorkers::finish(JpegDecoder& decoder) {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        // The largest first, so that no thread is left with a large one while the others
        // have nothing to do.
        std::stable_sort(
            m_jobs.begin() + static_cast<std::ptrdiff_t>(m_next), m_jobs.end(),
            [](Entry const& a, Entry const& b) { return pixel_count(a.job) > pixel_count(b.job); });
    }
    m_wake.notify_all();
    work(decoder);
    join_threads();
    Entry const* first_failure = nullptr;
    for (Entry const& entry : m_jobs) {
        bool const failed = entry.failure || entry.thrown;
        if (failed && (first_failure == nullptr || entry.order < first_failure->order))
            first_failure = &entry;
    }
    if (first_failure != nullptr && first_failure->thrown)
        std::rethrow_exception(first_failure->thrown);
    if (first_failure != nullptr)
        return *first_failure->failure;
    return Outcome::ok();
}

void populate_pages(std::uint8_t* first, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    static auto const page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto const begin = reinterpret_cast<std::uintptr_t>(first) / page * page;
    auto const end = (reinterpret_cast<std::uintptr_t>(first) + bytes + page - 1) / page * page;
    if (end <= begin)
        return;
    // A refusal (EINVAL on an older kernel, ENOMEM) only means the pages come one fault at a
    // time as the decoder writes them.
    static_cast<void>(::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE));
#else
    static_cast<void>(first);
    static_cast<void>(bytes);
#endif
}

} // namespace platform::turbojpeg
