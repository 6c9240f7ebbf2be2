#include "media/Out123SoundOutput.h"

#include "media/LoadedTrack.h"
#include "media/TrackPcm.h"

#include <mpg123.h>
#include <out123.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Small, so that stop and seek are heard at once; also the latency that the position allows for.
constexpr double kDeviceBufferSeconds = 0.2;
// A live device is written a block at a time, each when the device has room for it: the worker sleeps
// in between (a stop or seek wakes it at once) instead of blocking in the device, so the whole chain (the
// worker, the sound server's client thread) wakes a few times per block rather than per small write.
constexpr double kBlockSeconds = 0.1;
// How long before the device is expected to have room the worker wakes: a write then waits this long
// at most, and that wait keeps the worker in step with the device's clock.
constexpr auto kWriteLead = std::chrono::milliseconds(5);
constexpr int kFrameBytes = TrackPcm::kFrameBytes;
// How long the process's exit waits for a worker that is closing its output.
constexpr auto kExitCloseWait = std::chrono::milliseconds(200);

int clampToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, 0, INT_MAX));
}

// A worker that its player stopped waiting for may come back to life while the process exits. Its output
// must then not be closed while the libraries tear themselves down: the exit waits a moment for a closing
// under way, and a worker that wakes up later leaves its output to go with the process.
struct ExitGate
{
    std::mutex mutex;
    std::condition_variable idle;
    int closing = 0;
    bool exiting = false;
};

ExitGate& exitGate()
{
    // Never destroyed: a worker may reach it while the process exits.
    static ExitGate* const gate = new ExitGate;
    return *gate;
}

void closeExitGate()
{
    ExitGate& gate = exitGate();
    std::unique_lock lock(gate.mutex);
    gate.exiting = true;
    gate.idle.wait_for(lock, kExitCloseWait, [&gate] { return gate.closing == 0; });
}

} // namespace

Out123SoundOutput::Out123SoundOutput(std::string drivers, std::string device)
    : m_drivers(std::move(drivers)), m_device(std::move(device))
{
    [[maybe_unused]] static const bool gateClosesAtExit = std::atexit(closeExitGate) == 0;
}

void Out123SoundOutput::startWorker()
{
    if (!m_worker.started())
        m_worker.start([self = shared_from_this()] { self->run(); });
}

void Out123SoundOutput::play(std::shared_ptr<LoadedTrack> track, int64_t startMs)
{
    post(Request::Play, std::move(track), startMs);
    startWorker();
}

void Out123SoundOutput::stop()
{
    post(Request::Stop, nullptr, 0);
}

void Out123SoundOutput::pause(std::shared_ptr<LoadedTrack> track)
{
    post(Request::Stop, std::move(track), positionMs());
}

bool Out123SoundOutput::quit(std::chrono::milliseconds wait)
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    return m_worker.end(wait);
}

int Out123SoundOutput::positionMs() const
{
    std::lock_guard lock(m_mutex);
    if (m_rate <= 0)
        return clampToInt(m_startMs);
    const int64_t heard = std::max<int64_t>(0, m_writtenFrames - heldFrames(Clock::now()));
    return clampToInt((m_startFrame + heard) * 1000 / m_rate);
}

void Out123SoundOutput::post(Request request, std::shared_ptr<LoadedTrack> track, int64_t startMs)
{
    {
        std::lock_guard lock(m_mutex);
        m_request = request;
        // Where the track's rate is known already, the position is counted in its frames at once.
        m_rate = track ? track->length.rate() : 0;
        m_startMs = startMs;
        m_startFrame = m_rate > 0 ? TrackPcm::startFrameOf(track->length, startMs, m_rate) : 0;
        m_requestTrack = std::move(track);
        m_requestStart = startMs;
        ++m_generation;
        m_writtenFrames = 0;
        m_latencyFrames = 0;
    }
    m_wake.notify_one();
}

void Out123SoundOutput::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || m_request != Request::None; });
        if (m_quit)
            break;
        const Request request = std::exchange(m_request, Request::None);
        std::shared_ptr<LoadedTrack> track = std::move(m_requestTrack);
        const int64_t start = m_requestStart;
        const uint64_t generation = m_generation;
        lock.unlock();
        stopOutput();
        if (request == Request::Play && track)
            playTrack(std::move(track), start, generation);
        track.reset(); // a replaced track's decoder is freed here, by its last user
        lock.lock();
    }
    lock.unlock();
    closeAtEnd();
}

bool Out123SoundOutput::interrupted() const
{
    std::lock_guard lock(m_mutex);
    return m_quit || m_request != Request::None;
}

void Out123SoundOutput::playTrack(std::shared_ptr<LoadedTrack> track, int64_t startMs, uint64_t generation)
{
    TrackPcm pcm(std::move(track), startMs);
    const long rate = pcm.rate();
    setStart(generation, rate, pcm.startFrame()); // without a track, the position stays at the beginning
    if (rate <= 0)
        return;
    startOutput(rate);

    std::vector<unsigned char> buffer(size_t(std::max(long(rate * kBlockSeconds), 64L)) * kFrameBytes);
    while (!pcm.ended() && !interrupted()) {
        const size_t bytes = pcm.read(buffer.data(), buffer.size());
        if (bytes == 0)
            continue;
        write(buffer.data(), bytes, rate);
        const int64_t written = pcm.framesRead();
        const int64_t latency = m_started && m_live ? int64_t(kDeviceBufferSeconds * rate) : 0;
        countWritten(generation, written, std::min(written, latency));
    }
    if (!pcm.ended())
        return;
    // Let the device play out what it holds. Unlike out123_drain, this wait ends at the next request.
    int64_t pending = 0;
    {
        std::lock_guard lock(m_mutex);
        if (generation == m_generation)
            pending = heldFrames(Clock::now());
    }
    waitUntil(Clock::now() + std::chrono::microseconds(pending * 1000000 / rate));
    if (interrupted())
        return;
    countWritten(generation, pcm.framesRead(), 0);
    stopOutput();
}

void Out123SoundOutput::setStart(uint64_t generation, long rate, int64_t startFrame)
{
    std::lock_guard lock(m_mutex);
    if (generation != m_generation)
        return;
    m_rate = rate;
    m_startMs = 0;
    m_startFrame = startFrame;
}

void Out123SoundOutput::startOutput(long rate)
{
    if (!m_out && !m_drivers.empty()) {
        m_out = out123_new();
        if (m_out) {
            out123_param_int(m_out, OUT123_ADD_FLAGS, OUT123_QUIET);
            out123_param_float(m_out, OUT123_PRELOAD, 0.);
            out123_param_float(m_out, OUT123_DEVICEBUFFER, kDeviceBufferSeconds);
            out123_param_string(m_out, OUT123_NAME, "木青播放器"); // the name the desktop's mixer shows
            if (out123_open(m_out, m_drivers.c_str(), m_device.empty() ? nullptr : m_device.c_str()) !=
                OUT123_OK)
                closeOutput();
        }
    }
    if (m_out && out123_start(m_out, rate, 2, MPG123_ENC_SIGNED_16) == OUT123_OK) {
        long properties = 0;
        out123_getparam_int(m_out, OUT123_PROPFLAGS, &properties);
        m_live = (properties & OUT123_PROP_LIVE) != 0;
        m_started = true;
        m_nextWrite.reset();
        m_framesSinceStart = 0;
        return;
    }
    // No device: play on in silence, keeping time, and try the device again at the next play.
    closeOutput();
    m_silentOrigin = Clock::now();
    m_silentFrames = 0;
}

void Out123SoundOutput::stopOutput()
{
    if (m_started) {
        // Dropped first, or the device would play out its buffer before it stops.
        out123_drop(m_out);
        out123_stop(m_out);
        m_started = false;
    }
}

void Out123SoundOutput::closeOutput()
{
    stopOutput();
    if (m_out) {
        out123_del(m_out);
        m_out = nullptr;
    }
}

void Out123SoundOutput::closeAtEnd()
{
    ExitGate& gate = exitGate();
    {
        std::lock_guard lock(gate.mutex);
        if (gate.exiting)
            return;
        ++gate.closing;
    }
    closeOutput();
    {
        std::lock_guard lock(gate.mutex);
        --gate.closing;
    }
    gate.idle.notify_all();
}

void Out123SoundOutput::write(unsigned char* data, size_t bytes, long rate)
{
    if (m_started) {
        if (m_live && m_nextWrite) {
            waitUntil(*m_nextWrite);
            if (interrupted())
                return; // the block is dropped with the rest of what was playing
        }
        if (out123_play(m_out, data, bytes) == bytes) {
            if (m_live)
                paceNextWrite(bytes, rate);
            return;
        }
        // The device went away mid-track: the rest of it plays in silence.
        closeOutput();
        m_silentOrigin = Clock::now();
        m_silentFrames = 0;
    }
    m_silentFrames += int64_t(bytes / kFrameBytes);
    waitUntil(m_silentOrigin + std::chrono::microseconds(m_silentFrames * 1000000 / rate));
}

void Out123SoundOutput::paceNextWrite(size_t bytes, long rate)
{
    const int64_t frames = int64_t(bytes / kFrameBytes);
    m_framesSinceStart += frames;
    // Until the device's buffer is full the blocks go in one after the other.
    if (!m_nextWrite && m_framesSinceStart < int64_t(kDeviceBufferSeconds * rate))
        return;
    m_nextWrite = Clock::now() + std::chrono::microseconds(frames * 1000000 / rate) - kWriteLead;
}

void Out123SoundOutput::countWritten(uint64_t generation, int64_t frames, int64_t latencyFrames)
{
    std::lock_guard lock(m_mutex);
    if (generation != m_generation)
        return;
    m_writtenFrames = frames;
    m_latencyFrames = latencyFrames;
    m_writtenAt = Clock::now();
}

// What the device still holds of what was written, as it plays on from the last write. Under m_mutex.
int64_t Out123SoundOutput::heldFrames(Clock::time_point now) const
{
    if (m_latencyFrames <= 0)
        return 0;
    const int64_t played =
        std::chrono::duration_cast<std::chrono::microseconds>(now - m_writtenAt).count() * m_rate / 1000000;
    return std::max<int64_t>(0, m_latencyFrames - played);
}

void Out123SoundOutput::waitUntil(Clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    m_wake.wait_until(lock, deadline, [this] { return m_quit || m_request != Request::None; });
}
