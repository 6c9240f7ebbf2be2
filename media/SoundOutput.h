#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct LoadedTrack;

// Where the player's sound goes: one output per mechanism (the desktop's sound server, libout123's drivers
// and file writers). The player calls it from one thread, and no call waits on the device: whatever an
// output must do with the device it does on a thread of its own, its own render thread or one the
// platform's sound library calls back on. An output decodes the track itself (TrackPcm) on that thread.
class SoundOutput
{
public:
    // The output for the player's drivers: "pulse,alsa" (the default) is the desktop's sound server, or
    // libout123's ALSA output on a system that runs none (on Windows: WASAPI on the default device); any
    // other list names libout123's drivers, tried in turn, with device empty for the driver's default or a
    // file path for the writers "wav" and "raw"; an empty list plays nowhere.
    static std::shared_ptr<SoundOutput> create(const std::string& drivers, const std::string& device);

    virtual ~SoundOutput() = default;

    // Sounds the track from startMs (held within the track) in place of whatever sounded.
    virtual void play(std::shared_ptr<LoadedTrack> track, int64_t startMs) = 0;
    // The track that follows the one last given to play() (nullptr: none): where it is of the same rate and
    // ready by the end of that one, its sound follows right after it on the same stream, and a play() of it
    // from its start, once the end has been heard, goes on with it there (see SoundHandOver::play).
    virtual void setNext(std::shared_ptr<LoadedTrack> next) = 0;
    // Silences the track and keeps the heard position: play(track, positionMs()) goes on from there.
    virtual void pause(std::shared_ptr<LoadedTrack> track) = 0;
    // Silences the track; the position returns to the beginning.
    virtual void stop() = 0;
    // Where the listener is in the track that was last given to play(), in milliseconds.
    virtual int positionMs() const = 0;
    // Whether the track last given to play() has been heard to its end: the device played its last sample
    // (without a device, the track's time has passed). Until the next play, pause or stop.
    virtual bool endHeard() const = 0;
    // Called on the output's own thread each time a play is heard to its end. nullptr stops the calls,
    // and waits for one under way.
    virtual void setEndHandler(std::function<void()> handler) = 0;
    // Ends the output, waiting at most `wait` for the device. false when a thread of the output stayed
    // behind in a device call: it ends when the call returns, or with the process.
    virtual bool quit(std::chrono::milliseconds wait) = 0;
    // The output's own volume in the desktop's mixer, 0 to 1 (see MediaPlayer::volume()). An output without
    // one (libout123's drivers; WASAPI, whose session volume the Windows mixer sets and nothing of the
    // player reads) keeps the sound as the track has it.
    virtual double volume() const { return 1.0; }
    virtual void setVolume(double) {}
};
