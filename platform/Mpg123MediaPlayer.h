#pragma once

#include "platform/MediaPlayer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct mpg123_handle_struct;
struct out123_struct;

// The media player on libmpg123 (decoding) and libout123 (sound output). A worker thread decodes and writes
// to the device; the calling thread only hands it requests. Every out123 call happens on the worker.
// A decoder handle is opened and scanned by open() on the calling thread and from then on used by the
// worker alone: handing it over through the mutex is all the synchronisation it needs.
class Mpg123MediaPlayer : public MediaPlayer
{
public:
    // drivers: libout123 driver names to try in turn; device: empty for the driver's default (a file
    // path for the file writers "wav" and "raw").
    explicit Mpg123MediaPlayer(std::string drivers = "pulse,alsa", std::string device = {});
    ~Mpg123MediaPlayer() override;
    Mpg123MediaPlayer(const Mpg123MediaPlayer&) = delete;
    Mpg123MediaPlayer& operator=(const Mpg123MediaPlayer&) = delete;

    void open(const std::string& path) override;
    int lengthSeconds() const override;
    void play(int startMs) override;
    int positionMs() const override;
    void stop() override;

private:
    struct Track;
    enum class Request { None, Play, Stop };
    using Clock = std::chrono::steady_clock;

    static std::shared_ptr<Track> load(const std::string& path);
    void post(Request request, int64_t startFrame);
    void run();
    bool interrupted() const;
    void playTrack(const std::shared_ptr<Track>& track, int64_t startFrame, uint64_t generation);
    void startOutput(long rate);
    void stopOutput();
    void closeOutput();
    void write(unsigned char* data, size_t bytes, long rate);
    void countWritten(uint64_t generation, int64_t frames, int64_t latencyFrames);
    void waitUntil(Clock::time_point deadline);

    const std::string m_drivers;
    const std::string m_device;

    // Calling thread only.
    std::shared_ptr<Track> m_track;

    // Shared with the worker, under m_mutex.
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
    int64_t m_latencyFrames = 0;

    // Worker only.
    out123_struct* m_out = nullptr;
    bool m_started = false;
    bool m_live = false;
    // Without a device the worker keeps time alone: frames counted since m_silentOrigin.
    Clock::time_point m_silentOrigin;
    int64_t m_silentFrames = 0;

    std::thread m_worker; // last, so that it starts after everything above is set up
};
