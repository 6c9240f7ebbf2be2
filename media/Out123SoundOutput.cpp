#include "media/Out123SoundOutput.h"

#include "media/JoinedPcm.h"
#include "media/LoadedTrack.h"
#include "media/TrackPcm.h"

#include <mpg123.h>
#include <out123.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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
    m_handOver.play(std::move(track), startMs);
    startWorker();
}

void Out123SoundOutput::stop()
{
    m_handOver.stop();
}

void Out123SoundOutput::pause(std::shared_ptr<LoadedTrack>)
{
    m_handOver.pause();
}

bool Out123SoundOutput::quit(std::chrono::milliseconds wait)
{
    m_handOver.quit();
    return m_worker.end(wait);
}

int Out123SoundOutput::positionMs() const
{
    return m_handOver.positionMs();
}

void Out123SoundOutput::run()
{
    for (;;) {
        if (!m_pending) {
            m_handOver.waitForChange(std::nullopt);
            m_pending = m_handOver.take();
        }
        // Tracks the player let go of are released at the end of this turn, on this thread.
        const SoundHandOver::Taken taken = *std::exchange(m_pending, std::nullopt);
        if (taken.quit)
            break;
        stopOutput();
        const SoundHandOver::Wanted& wanted = taken.wanted;
        // Paused, the device is let go; the same play goes on from where the pause held it.
        const int64_t startMs = wanted.play == m_play ? wanted.pausedMs : wanted.startMs;
        m_play = wanted.play;
        if (wanted.track && !wanted.paused)
            playTrack(wanted, startMs);
    }
    closeAtEnd();
}

// Whether the player changed what sounds (the change is kept for run()). A new track to follow is taken
// on the way, and so is the play of the track joined on, which goes on where it is.
bool Out123SoundOutput::interrupted()
{
    while (!m_pending && m_handOver.changed()) {
        SoundHandOver::Taken taken = m_handOver.take();
        const SoundHandOver::Wanted& wanted = taken.wanted;
        if (!taken.quit && wanted.change == m_change) {
            m_pcm->setNext(wanted.next);
            if (m_pcm->staleJoin())
                m_pcm->dropJoin(); // what the device holds of it still sounds: a fifth of a second at most
            continue;
        }
        if (!taken.quit && wanted.followsJoin && !wanted.paused && m_pcm->followJoin(wanted.track)) {
            m_play = wanted.play;
            m_change = wanted.change;
            m_endTold = false;
            m_pcm->setNext(wanted.next);
            m_handOver.begins(m_change, m_pcm->rate(), 0);
            continue;
        }
        m_pending = std::move(taken);
    }
    return m_pending.has_value();
}

void Out123SoundOutput::tellEnd()
{
    if (!std::exchange(m_endTold, true))
        m_handOver.heardToEnd(m_change);
}

void Out123SoundOutput::playTrack(const SoundHandOver::Wanted& wanted, int64_t startMs)
{
    JoinedPcm pcm(wanted.track, startMs);
    pcm.setNext(wanted.next);
    m_pcm = &pcm;
    m_change = wanted.change;
    m_endTold = false;
    m_latencyFrames = 0;
    const long rate = pcm.rate();
    // Without a track, the position stays at the beginning.
    m_handOver.begins(m_change, rate, pcm.startFrame());
    if (rate > 0) {
        startOutput(rate);
        std::vector<unsigned char> buffer(size_t(std::max(long(rate * kBlockSeconds), 64L)) * kFrameBytes);
        while (!interrupted()) {
            if (pcm.ended()) {
                if (m_endTold) { // the track joined on has ended too: it waits for the player to follow it
                    m_handOver.waitForChange(std::nullopt);
                    continue;
                }
                // Let the device play out what it holds. Unlike out123_drain, this wait ends at a request.
                if (!waitUntil(Clock::now() + std::chrono::microseconds(m_latencyFrames * 1000000 / rate)))
                    break;
                m_handOver.heard(m_change, pcm.framesRead(), 0, Clock::now(), false);
                m_latencyFrames = 0;
                stopOutput();
                const bool joined = pcm.joined();
                tellEnd();
                if (!joined)
                    break;
                continue;
            }
            const size_t bytes = pcm.read(buffer.data(), buffer.size());
            if (bytes == 0)
                continue;
            write(buffer.data(), bytes, rate);
            const int64_t written = pcm.framesRead();
            m_latencyFrames = m_started && m_live ? std::min(written, int64_t(kDeviceBufferSeconds * rate)) : 0;
            m_handOver.heard(m_change, written, m_latencyFrames, Clock::now(), true);
            // The play's own track ends at the join: heard once the device has played up to there.
            if (pcm.joinFrame() >= 0 && written - m_latencyFrames >= pcm.joinFrame())
                tellEnd();
        }
    }
    m_pcm = nullptr;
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
        if (m_live && m_nextWrite && !waitUntil(*m_nextWrite))
            return; // the block is dropped with the rest of what was playing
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

bool Out123SoundOutput::waitUntil(Clock::time_point deadline)
{
    while (!interrupted() && Clock::now() < deadline)
        m_handOver.waitForChange(deadline);
    return !m_pending;
}
