#pragma once

#include "platform/MediaPlayer.h"

#include <future>
#include <memory>
#include <string>
#include <thread>

// The media player on libmpg123 (decoding) and libout123 (sound output). A worker thread decodes and writes
// to the device; the calling thread only hands it requests. Every out123 call happens on the worker, which
// starts with the first play: until then a request only changes what the worker will find.
// A decoder handle is opened and scanned by open() on the calling thread and from then on used by the
// worker alone: handing it over through the worker's mutex is all the synchronisation it needs.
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
    void pause() override;

private:
    struct Track;
    class Worker;

    static std::shared_ptr<Track> load(const std::string& path);
    void startWorker();

    // Calling thread only.
    std::shared_ptr<Track> m_track;

    // Owned jointly with the worker thread, which may outlive the player.
    std::shared_ptr<Worker> m_worker;
    std::future<void> m_workerEnded;
    std::thread m_thread;
};
