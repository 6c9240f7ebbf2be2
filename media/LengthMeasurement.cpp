#include "media/LengthMeasurement.h"

#include "media/LoadedTrack.h"
#include "media/TrackDecoder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// How long the process's exit waits for the measurements that are still reading. An abandoned one stops
// at its next read; the wait keeps the C library from tearing down a file under a read.
constexpr auto kExitWait = std::chrono::milliseconds(300);

struct RunningMeasurements
{
    std::mutex mutex;
    std::condition_variable none;
    int count = 0;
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
    measurements.none.wait_for(lock, kExitWait, [&measurements] { return measurements.count == 0; });
}

} // namespace

// Owned jointly with the thread, which may outlive the measurement.
struct LengthMeasurement::Job
{
    std::shared_ptr<LoadedTrack> track;
    std::atomic<bool> abandoned = false;
};

LengthMeasurement::LengthMeasurement(std::shared_ptr<LoadedTrack> track) : m_job(std::make_shared<Job>())
{
    [[maybe_unused]] static const bool waitsAtExit = std::atexit(waitForRunningMeasurements) == 0;
    m_job->track = std::move(track);
    {
        std::lock_guard lock(running().mutex);
        ++running().count;
    }
    std::thread([job = m_job]() mutable {
        run(*job);
        job.reset(); // the last owner of the track closes its files here
        {
            std::lock_guard lock(running().mutex);
            --running().count;
        }
        running().none.notify_all();
    }).detach();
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
