#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct LoadedTrack;
struct out123_struct;

// The media player's worker: on its own thread it opens and decodes the track it is given and writes it to
// the sound device, paced by the device. Every out123 call happens on that thread. Owned jointly by the player and the
// thread, which may outlive the player.
class SoundOutput
{
public:
    // drivers: libout123 driver names to try in turn; device: empty for the driver's default (a file
    // path for the file writers "wav" and "raw").
    SoundOutput(std::string drivers, std::string device);

    // Calling thread.
    void play(std::shared_ptr<LoadedTrack> track, int64_t startMs);
    void stop();
    // A stop that keeps the position where the listener was: the next play(positionMs()) starts there.
    void pause(std::shared_ptr<LoadedTrack> track);
    void quit();
    int positionMs() const;

    // Worker thread.
    void run();

private:
    enum class Request { None, Play, Stop };
    using Clock = std::chrono::steady_clock;

    void post(Request request, std::shared_ptr<LoadedTrack> track, int64_t startMs);
    bool interrupted() const;
    void playTrack(LoadedTrack& track, int64_t startMs, uint64_t generation);
    void setStart(uint64_t generation, long rate, int64_t startFrame);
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
    std::shared_ptr<LoadedTrack> m_requestTrack;
    int64_t m_requestStart = 0;
    bool m_quit = false;
    uint64_t m_generation = 0; // which play the position counters below belong to
    long m_rate = 0; // 0 until the track's decoder is open: the position is then m_startMs
    int64_t m_startMs = 0;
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
