#include "platform/Mpg123MediaPlayer.h"

#include "platform/TrackFile.h"

#include <mpg123.h>
#include <out123.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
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
constexpr int kFrameBytes = 4; // 16-bit stereo
// How long the player's destructor waits for its worker. A write that a sound server which is stopped
// but still connected never answers blocks for good; a working device answers within one write (the
// pulse module blocks about 105 ms a time on a steady stream, the first write of a stream longer).
constexpr auto kWorkerEndWait = std::chrono::milliseconds(300);
// How long the process's exit waits for a worker that is closing its output.
constexpr auto kExitCloseWait = std::chrono::milliseconds(200);

mpg123_ssize_t readFile(void* file, void* buffer, size_t bytes)
{
    const size_t got = std::fread(buffer, 1, bytes, static_cast<FILE*>(file));
    return got == 0 && std::ferror(static_cast<FILE*>(file)) ? -1 : mpg123_ssize_t(got);
}

off_t seekFile(void* file, off_t offset, int whence)
{
    return off_t(TrackFile::seek(static_cast<FILE*>(file), offset, whence));
}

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

struct Mpg123MediaPlayer::Track
{
    // The file is read through stdio's buffer: while libmpg123 hunts for a frame in something that is
    // not MPEG audio it reads a byte at a time, a system call each without the buffer. Declared before
    // the decoder, so that the decoder is gone before its file is closed.
    std::unique_ptr<FILE, decltype(&std::fclose)> file{nullptr, &std::fclose};
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> handle{nullptr, &mpg123_delete};
    long rate = 0;
    int64_t frames = 0;
};

// Everything the worker thread uses. The player only posts requests and reads the position under the
// mutex, which the worker never holds while it calls the device.
class Mpg123MediaPlayer::Worker
{
public:
    Worker(std::string drivers, std::string device)
        : m_drivers(std::move(drivers)), m_device(std::move(device))
    {
    }

    // Calling thread.
    void play(std::shared_ptr<Track> track, int64_t startFrame);
    void stop();
    void pause(std::shared_ptr<Track> track);
    void quit();
    int positionMs() const;

    // Worker thread.
    void run();

private:
    enum class Request { None, Play, Stop };
    using Clock = std::chrono::steady_clock;

    void post(Request request, std::shared_ptr<Track> track, int64_t startFrame);
    bool interrupted() const;
    void playTrack(const std::shared_ptr<Track>& track, int64_t startFrame, uint64_t generation);
    void startOutput(long rate);
    void stopOutput();
    void closeOutput();
    void closeAtEnd();
    void write(unsigned char* data, size_t bytes, long rate);
    void paceNextWrite(size_t bytes, long rate);
    void countWritten(uint64_t generation, int64_t frames, int64_t latencyFrames);
    int64_t heldFrames(Clock::time_point now) const;
    void waitUntil(Clock::time_point deadline);

    const std::string m_drivers;
    const std::string m_device;

    // Shared by both threads, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    Request m_request = Request::None;
    std::shared_ptr<Track> m_requestTrack;
    int64_t m_requestStart = 0;
    bool m_quit = false;
    uint64_t m_generation = 0; // which play the position counters below belong to
    long m_rate = 0;
    int64_t m_startFrame = 0;
    int64_t m_writtenFrames = 0;
    int64_t m_latencyFrames = 0; // what the device held right after the last write, at m_writtenAt
    Clock::time_point m_writtenAt;

    // Worker thread only.
    out123_struct* m_out = nullptr;
    bool m_started = false;
    bool m_live = false;
    // Set once the device's buffer has been filled: from then on each write waits for this moment.
    std::optional<Clock::time_point> m_nextWrite;
    int64_t m_framesSinceStart = 0;
    // Without a device the worker keeps time alone: frames counted since m_silentOrigin.
    Clock::time_point m_silentOrigin;
    int64_t m_silentFrames = 0;
};

Mpg123MediaPlayer::Mpg123MediaPlayer(std::string drivers, std::string device)
    : m_worker(std::make_shared<Worker>(std::move(drivers), std::move(device)))
{
    [[maybe_unused]] static const bool gateClosesAtExit = std::atexit(closeExitGate) == 0;
}

void Mpg123MediaPlayer::startWorker()
{
    if (m_thread.joinable())
        return;
    std::promise<void> ended;
    m_workerEnded = ended.get_future();
    m_thread = std::thread([worker = m_worker, ended = std::move(ended)]() mutable {
        worker->run();
        ended.set_value();
    });
}

Mpg123MediaPlayer::~Mpg123MediaPlayer()
{
    if (!m_thread.joinable())
        return;
    m_worker->quit();
    // A worker stuck in a device call is left to end when the call returns, if ever, or with the
    // process; it holds its own share of everything it uses.
    if (m_workerEnded.wait_for(kWorkerEndWait) == std::future_status::ready)
        m_thread.join();
    else
        m_thread.detach();
}

void Mpg123MediaPlayer::open(const std::string& path)
{
    m_track = load(path);
    m_worker->stop();
}

int Mpg123MediaPlayer::lengthSeconds() const
{
    return m_track ? clampToInt(m_track->frames / m_track->rate) : 0;
}

void Mpg123MediaPlayer::play(int64_t startMs)
{
    if (!m_track) {
        m_worker->stop();
        return;
    }
    // Held within the track before it is turned into frames, so that no start overflows.
    const int64_t endMs = m_track->frames / m_track->rate * 1000 + 1000;
    const int64_t start = std::clamp<int64_t>(startMs, 0, endMs) * m_track->rate / 1000;
    startWorker();
    m_worker->play(m_track, std::min(start, m_track->frames));
}

int Mpg123MediaPlayer::positionMs() const
{
    return m_worker->positionMs();
}

void Mpg123MediaPlayer::stop()
{
    m_worker->stop();
}

void Mpg123MediaPlayer::pause()
{
    m_worker->pause(m_track);
}

std::shared_ptr<Mpg123MediaPlayer::Track> Mpg123MediaPlayer::load(const std::string& path)
{
    // Only regular files with something in them: a directory or a device is no track.
    auto track = std::make_shared<Track>();
    track->file.reset(TrackFile::open(path));
    if (!track->file)
        return nullptr;

    int error = MPG123_OK;
    track->handle.reset(mpg123_new(nullptr, &error));
    mpg123_handle* handle = track->handle.get();
    if (!handle)
        return nullptr;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.);
    // Gapless decoding makes sample positions exact (a build without it refuses the flag and plays on).
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS, 0.);
    // Enough frames decoded ahead of a seek to refill the bit reservoir of a low-rate VBR stream: with the
    // default (4) the first milliseconds after a seek differ from a straight decode.
    mpg123_param(handle, MPG123_PREFRAMES, 8, 0.);
    int channels = 0;
    int encoding = 0;
    // What mpg123_open_fixed does, less its own scan of files without a Xing tag (the scan below is
    // needed for every file and would run twice): one output format, so that anything without MPEG
    // frames fails to give one; one stream, so that a second one glued on is not played as its end.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_NO_FRANKENSTEIN, 0.);
    if (mpg123_format_none(handle) != MPG123_OK ||
        mpg123_format2(handle, 0, MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK ||
        mpg123_replace_reader_handle(handle, readFile, seekFile, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, track->file.get()) != MPG123_OK ||
        mpg123_getformat(handle, &track->rate, &channels, &encoding) != MPG123_OK || track->rate <= 0)
        return nullptr;
    // Fix the format found, then scan: the true length where a header frame is missing or wrong (a file
    // cut short, VBR without a Xing tag).
    if (mpg123_format_none(handle) != MPG123_OK ||
        mpg123_format(handle, track->rate, channels, encoding) != MPG123_OK ||
        mpg123_scan(handle) != MPG123_OK)
        return nullptr;
    track->frames = mpg123_length(handle);
    if (track->frames <= 0)
        return nullptr;
    return track;
}

void Mpg123MediaPlayer::Worker::play(std::shared_ptr<Track> track, int64_t startFrame)
{
    post(Request::Play, std::move(track), startFrame);
}

void Mpg123MediaPlayer::Worker::stop()
{
    post(Request::Stop, nullptr, 0);
}

// A stop that leaves the position where the listener was: the next play(positionMs()) starts there.
void Mpg123MediaPlayer::Worker::pause(std::shared_ptr<Track> track)
{
    int64_t heardFrame = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_rate > 0)
            heardFrame = m_startFrame + std::max<int64_t>(0, m_writtenFrames - heldFrames(Clock::now()));
    }
    post(Request::Stop, std::move(track), heardFrame);
}

void Mpg123MediaPlayer::Worker::quit()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
}

int Mpg123MediaPlayer::Worker::positionMs() const
{
    std::lock_guard lock(m_mutex);
    if (m_rate <= 0)
        return 0;
    const int64_t heard = std::max<int64_t>(0, m_writtenFrames - heldFrames(Clock::now()));
    return clampToInt((m_startFrame + heard) * 1000 / m_rate);
}

void Mpg123MediaPlayer::Worker::post(Request request, std::shared_ptr<Track> track, int64_t startFrame)
{
    {
        std::lock_guard lock(m_mutex);
        m_request = request;
        m_rate = track ? track->rate : 0;
        m_requestTrack = std::move(track);
        m_requestStart = startFrame;
        ++m_generation;
        m_startFrame = startFrame;
        m_writtenFrames = 0;
        m_latencyFrames = 0;
    }
    m_wake.notify_one();
}

void Mpg123MediaPlayer::Worker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || m_request != Request::None; });
        if (m_quit)
            break;
        const Request request = std::exchange(m_request, Request::None);
        std::shared_ptr<Track> track = std::move(m_requestTrack);
        const int64_t start = m_requestStart;
        const uint64_t generation = m_generation;
        lock.unlock();
        stopOutput();
        if (request == Request::Play && track)
            playTrack(track, start, generation);
        track.reset(); // a replaced track's decoder is freed here, by its last user
        lock.lock();
    }
    lock.unlock();
    closeAtEnd();
}

bool Mpg123MediaPlayer::Worker::interrupted() const
{
    std::lock_guard lock(m_mutex);
    return m_quit || m_request != Request::None;
}

void Mpg123MediaPlayer::Worker::playTrack(const std::shared_ptr<Track>& track, int64_t startFrame,
                                          uint64_t generation)
{
    mpg123_handle* handle = track->handle.get();
    const long rate = track->rate;
    bool ended = mpg123_seek(handle, startFrame, SEEK_SET) < 0;
    startOutput(rate);

    std::vector<unsigned char> buffer(size_t(std::max(long(rate * kBlockSeconds), 64L)) * kFrameBytes);
    int64_t written = 0;
    int emptyReads = 0;
    while (!ended && !interrupted()) {
        size_t bytes = 0;
        const int result = mpg123_read(handle, buffer.data(), buffer.size(), &bytes);
        bytes -= bytes % kFrameBytes;
        if (bytes > 0) {
            emptyReads = 0;
            write(buffer.data(), bytes, rate);
            written += int64_t(bytes / kFrameBytes);
            const int64_t latency = m_started && m_live ? int64_t(kDeviceBufferSeconds * rate) : 0;
            countWritten(generation, written, std::min(written, latency));
        } else if (++emptyReads > 100) {
            ended = true; // a decoder that keeps giving nothing will not give more
        }
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            ended = true; // MPG123_DONE, or an error that ends the track early
    }
    if (!ended)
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
    countWritten(generation, written, 0);
    stopOutput();
}

void Mpg123MediaPlayer::Worker::startOutput(long rate)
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

void Mpg123MediaPlayer::Worker::stopOutput()
{
    if (m_started) {
        // Dropped first, or the device would play out its buffer before it stops.
        out123_drop(m_out);
        out123_stop(m_out);
        m_started = false;
    }
}

void Mpg123MediaPlayer::Worker::closeOutput()
{
    stopOutput();
    if (m_out) {
        out123_del(m_out);
        m_out = nullptr;
    }
}

void Mpg123MediaPlayer::Worker::closeAtEnd()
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

void Mpg123MediaPlayer::Worker::write(unsigned char* data, size_t bytes, long rate)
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

void Mpg123MediaPlayer::Worker::paceNextWrite(size_t bytes, long rate)
{
    const int64_t frames = int64_t(bytes / kFrameBytes);
    m_framesSinceStart += frames;
    // Until the device's buffer is full the blocks go in one after the other.
    if (!m_nextWrite && m_framesSinceStart < int64_t(kDeviceBufferSeconds * rate))
        return;
    m_nextWrite = Clock::now() + std::chrono::microseconds(frames * 1000000 / rate) - kWriteLead;
}

void Mpg123MediaPlayer::Worker::countWritten(uint64_t generation, int64_t frames, int64_t latencyFrames)
{
    std::lock_guard lock(m_mutex);
    if (generation != m_generation)
        return;
    m_writtenFrames = frames;
    m_latencyFrames = latencyFrames;
    m_writtenAt = Clock::now();
}

// What the device still holds of what was written, as it plays on from the last write. Under m_mutex.
int64_t Mpg123MediaPlayer::Worker::heldFrames(Clock::time_point now) const
{
    if (m_latencyFrames <= 0)
        return 0;
    const int64_t played = std::chrono::duration_cast<std::chrono::microseconds>(now - m_writtenAt).count() *
                           m_rate / 1000000;
    return std::max<int64_t>(0, m_latencyFrames - played);
}

void Mpg123MediaPlayer::Worker::waitUntil(Clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    m_wake.wait_until(lock, deadline, [this] { return m_quit || m_request != Request::None; });
}
