#pragma once

#include "platform/MediaPlayer.h"

#include <future>
#include <memory>
#include <string>
#include <thread>

class LengthMeasurement;
class SoundOutput;
struct LoadedTrack;

// The media player on libmpg123 (decoding) and libout123 (sound output). A worker thread decodes and writes
// to the device; the calling thread only hands it requests. Every out123 call happens on the worker, which
// starts with the first play: until then a request only changes what the worker will find.
// The calling thread never reads the file: the worker opens its own decoder at the first play, and the
// track's exact length is measured beside it on a thread of its own (LengthMeasurement).
class Mpg123MediaPlayer : public MediaPlayer
{
public:
    // drivers: libout123 driver names to try in turn; device: empty for the driver's default (a file
    // path for the file writers "wav" and "raw").
    explicit Mpg123MediaPlayer(std::string drivers = "pulse,alsa", std::string device = {});
    // Returns within a fraction of a second whatever the device does.
    ~Mpg123MediaPlayer() override;
    Mpg123MediaPlayer(const Mpg123MediaPlayer&) = delete;
    Mpg123MediaPlayer& operator=(const Mpg123MediaPlayer&) = delete;

    void open(const std::string& path) override;
    int lengthSeconds() const override;
    void play(int64_t startMs) override;
    int positionMs() const override;
    void stop() override;
    bool lengthIsExact() const override;
    void abandonLengthMeasurement() override;
    void pause() override;
    std::shared_ptr<const TrackTags> tags() const override;

    // Whether a player of this process stopped waiting for a worker stuck in a device call: the worker's
    // thread then lives on until the process ends.
    static bool leftAWorkerInTheDevice();

private:
    void startWorker();
    void measureLength();

    // Calling thread only.
    std::shared_ptr<LoadedTrack> m_track;
    std::unique_ptr<LengthMeasurement> m_measurement;

    // Owned jointly with the worker thread, which may outlive the player.
    std::shared_ptr<SoundOutput> m_worker;
    std::future<void> m_workerEnded;
    std::thread m_thread;
};
