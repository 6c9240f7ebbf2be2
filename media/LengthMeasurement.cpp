#include "media/LengthMeasurement.h"

#include "media/LoadedTrack.h"
#include "media/TrackDecoder.h"
#include "media/TrackTagReader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// How long the process's exit waits for the measurements that are still reading. An abandoned one stops
// at its next read; the wait keeps the C library from tearing down a file under a read.
constexpr auto kExitWait = std::chrono::milliseconds(300);
// At most this many threads read for lengths at once. On a mount that hangs, an abandoned measurement stays
// blocked in its open or read with its descriptor for as long as the mount hangs; each new load there would
// otherwise leave one more such thread behind.
constexpr int kMaxThreads = 4;

} // namespace

// Owned jointly with the thread, which may outlive the measurement.
struct LengthMeasurement::Job
{
    std::shared_ptr<LoadedTrack> track;
    std::atomic<bool> abandoned = false;
};

namespace {

struct RunningMeasurements
{
    std::mutex mutex;
    std::condition_variable none;
    int threads = 0;
    // The measurements waiting for a thread, oldest first.
    std::deque<std::shared_ptr<LengthMeasurement::Job>> waiting;
};

RunningMeasurements& running()
{
    // Never destroyed: a measurement may end while the process exits.
    static RunningMeasurements* const measurements = new RunningMeasurements;
    return *measurements;
}

void waitForRunningMeasurements()
{
    RunningMeasurements& measurements = running();
    std::unique_lock lock(measurements.mutex);
    measurements.none.wait_for(lock, kExitWait, [&measurements] { return measurements.threads == 0; });
}

// The next waiting measurement that is still wanted, or nullptr.
std::shared_ptr<LengthMeasurement::Job> nextWaiting(RunningMeasurements& measurements)
{
    while (!measurements.waiting.empty()) {
        std::shared_ptr<LengthMeasurement::Job> job = std::move(measurements.waiting.front());
        measurements.waiting.pop_front();
        if (!job->abandoned)
            return job;
    }
    return nullptr;
}

} // namespace

LengthMeasurement::LengthMeasurement(std::shared_ptr<LoadedTrack> track) : m_job(std::make_shared<Job>())
{
    [[maybe_unused]] static const bool waitsAtExit = std::atexit(waitForRunningMeasurements) == 0;
    m_job->track = std::move(track);
    RunningMeasurements& measurements = running();
    {
        std::lock_guard lock(measurements.mutex);
        std::erase_if(measurements.waiting, [](const auto& job) { return job->abandoned.load(); });
        measurements.waiting.push_back(m_job);
        if (measurements.threads >= kMaxThreads)
            return; // taken by the next thread that is free
        ++measurements.threads;
    }
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        // No thread to be had now: the measurement waits for a running one, or for the next load's.
        std::lock_guard lock(measurements.mutex);
        --measurements.threads;
    }
}

void LengthMeasurement::work()
{
    RunningMeasurements& measurements = running();
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::lock_guard lock(measurements.mutex);
            job = nextWaiting(measurements);
            if (!job) {
                --measurements.threads;
                measurements.none.notify_all();
                return;
            }
        }
        run(*job);
        job.reset(); // the last owner of the track closes its files here
    }
}

LengthMeasurement::~LengthMeasurement()
{
    m_job->abandoned = true;
}

void LengthMeasurement::run(const Job& job)
{
    TrackLength& length = job.track->length;
    std::unique_ptr<TrackDecoder> decoder = TrackDecoder::open(job.track->path, &job.abandoned);
    if (job.abandoned)
        return;
    if (!decoder) {
        length.setExact(0, 0);
        return;
    }
    length.setEstimate(decoder->rate(), decoder->frames());
    // The tags before the whole file is read, so that a desktop's media panel shows them at once.
    if (!job.track->tagsRead) {
        std::shared_ptr<const TrackTags> tags = TrackTagReader::read(job.track->path, &job.abandoned);
        if (job.abandoned)
            return;
        job.track->tags = std::move(tags);
        job.track->tagsRead = true;
    }
    const bool measured = decoder->measureLength();
    const long rate = decoder->rate();
    const int64_t frames = decoder->frames();
    if (job.abandoned)
        return;
    // A file that cannot be read to its end (a read error, a broken frame): where its sound ends, when it
    // plays, is its length (TrackPcm); until then the estimate stands.
    if (!measured)
        return;
    {
        std::lock_guard lock(job.track->handOverMutex);
        if (!job.track->outputHasDecoder) {
            decoder->stopWatching();
            job.track->measuredDecoder = std::move(decoder);
        }
    }
    length.setExact(rate, frames);
}
