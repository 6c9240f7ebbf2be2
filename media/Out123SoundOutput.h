#pragma once

#include "media/DeviceThread.h"
#include "media/SoundHandOver.h"
#include "media/SoundOutput.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class JoinedPcm;
struct out123_struct;

// The sound output through libout123's drivers (its file writers for the tests; ALSA on a system without a
// sound server): a worker thread of its own, started at the first play, decodes the track and writes it to
// the device, paced by the device. Every out123 call happens on that thread. Owned jointly by the player
// and the thread, which may outlive the player.
class Out123SoundOutput : public SoundOutput, public std::enable_shared_from_this<Out123SoundOutput>
{
public:
    // drivers: libout123 driver names to try in turn; device: empty for the driver's default (a file
    // path for the file writers "wav" and "raw").
    Out123SoundOutput(std::string drivers, std::string device);

    void play(std::shared_ptr<LoadedTrack> track, int64_t startMs) override;
    void stop() override;
    void pause(std::shared_ptr<LoadedTrack> track) override;
    void setNext(std::shared_ptr<LoadedTrack> next) override { m_handOver.setNext(std::move(next)); }
    int positionMs() const override;
    bool endHeard() const override { return m_handOver.endHeard(); }
    void setEndHandler(std::function<void()> handler) override { m_handOver.setEndHandler(std::move(handler)); }
    bool quit(std::chrono::milliseconds wait) override;

private:
    using Clock = std::chrono::steady_clock;

    void startWorker();
    void run();
    void playTrack(const SoundHandOver::Wanted& wanted, int64_t startMs);
    bool interrupted();
    void tellEnd();
    void startOutput(long rate);
    void stopOutput();
    void closeOutput();
    void closeAtEnd();
    void write(unsigned char* data, size_t bytes, long rate);
    void paceNextWrite(size_t bytes, long rate);
    // Waits until then, or until the player changes the play (interrupted()); false on such a change.
    bool waitUntil(Clock::time_point deadline);

    const std::string m_drivers;
    const std::string m_device;

    // Calling thread only.
    DeviceThread m_worker;

    SoundHandOver m_handOver;

    // Worker thread only.
    uint64_t m_play = 0;         // the play it sounds, or sounded last
    uint64_t m_change = 0;       // the change of the play it sounds
    JoinedPcm* m_pcm = nullptr;  // what it sounds, while it does
    bool m_endTold = false;
    // A change of the player's that ends what sounds, taken while it sounded: the next thing to do.
    std::optional<SoundHandOver::Taken> m_pending;
    int64_t m_latencyFrames = 0; // what the device holds after a write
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
