#pragma once

#include "media/HeardClock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct LoadedTrack;

// The hand-over between the player's thread and a sound output's own thread, the same for every output: the
// player's thread leaves what it wants to hear (which track, from where, paused or not, at what volume) and
// reads where the listener is; the output's thread takes what is wanted and reports what it measured.
//
// What is wanted is one state, not a queue of requests: a seek followed by a pause before the output's
// thread looks is a paused play at the new place, and nothing asked is lost. Every change of the play gets
// a new number, and a measurement made for an older one is dropped. A track that the player's thread
// replaces is released on the output's thread (its decoder may close a file on slow storage), never on the
// player's.
class SoundHandOver
{
public:
    using Clock = std::chrono::steady_clock;

    struct Wanted
    {
        std::shared_ptr<LoadedTrack> track; // nullptr: nothing sounds
        uint64_t play = 0;                  // a new number sounds `track` from startMs
        int64_t startMs = 0;
        bool paused = false;
        int64_t pausedMs = 0; // where the pause holds the listener (what a resumed output goes on from)
        uint64_t change = 0;  // any change of the above: what the output's measurements belong to
        // The track that follows when this play's sound ends, where the output can join it on (nullptr: none).
        std::shared_ptr<LoadedTrack> next;
        // This play is the track that followed the last one's end: where the output has joined it on, its
        // sound goes on from the join, and the play's position counts from there.
        bool followsJoin = false;
    };

    struct Taken
    {
        Wanted wanted;
        bool quit = false;
        std::optional<double> volume; // set by the player since the last take, not yet applied
        // Tracks the player replaced before the output saw them: released with this, on the output's thread.
        std::vector<std::shared_ptr<LoadedTrack>> released;
    };

    // Player's thread.
    // Sounds track from startMs; on the paused track at the position where it is held, goes on from there.
    // The track named as next, from its start, once the play before it has been heard to its end, follows
    // that play (Wanted::followsJoin).
    void play(std::shared_ptr<LoadedTrack> track, int64_t startMs);
    void pause();
    void stop();
    // The track that follows the play's end (nullptr: none). Replaced tracks are released as by play().
    void setNext(std::shared_ptr<LoadedTrack> next);
    void quit();
    void setVolume(double volume);
    double volume() const;
    bool volumeKnown() const;
    int positionMs() const;
    // Whether the play the player wants has been heard to its end (its device played the last sample).
    bool endHeard() const;
    // Called on the output's thread when a play has been heard to its end. nullptr stops the calls, and
    // waits for one under way.
    void setEndHandler(std::function<void()> handler);
    std::function<void()> endHandler();
    // Any thread: wakes the output's thread as a change does, for news of the output's own (a new device).
    void nudge();
    // Called after every change, outside the lock: an output whose thread waits elsewhere than in
    // waitForChange (an event loop) wakes it here.
    void setWaker(std::function<void()> waker);

    // Output's thread.
    Taken take();
    // Whether the player changed anything since the last take.
    bool changed() const;
    // Whether the player wants another play, or a pause, or the end, than the one of `change` (a new track to
    // follow or a volume is no such change).
    bool playChanged(uint64_t change) const;
    // Waits until the player changes anything, or until `until`; true on a change.
    bool waitForChange(std::optional<Clock::time_point> until);
    // The play of `change` begins at the track's originFrame at this rate (0: nothing to sound; the
    // position stays at the beginning).
    void begins(uint64_t change, long rate, int64_t originFrame);
    // A measurement of the play of `change` (see HeardClock::measure).
    void heard(uint64_t change, int64_t written, int64_t queued, Clock::time_point at, bool running);
    // Where the listener is in the play of `change` (at its start, for one that is not the latest).
    int64_t heardMs(uint64_t change) const;
    // The play of `change` has been heard to its end.
    void heardToEnd(uint64_t change);
    // The volume the mixer shows, as the output learnt it; kept unless the player set one since.
    void mixerVolume(double volume);
    // The player's volume `volume` has reached the output.
    void volumeApplied(double volume);

private:
    void changedNow(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_waker;
    Wanted m_wanted;
    HeardClock m_clock;
    bool m_quit = false;
    uint64_t m_changes = 0; // every change, volume and quit too
    uint64_t m_taken = 0;   // m_changes at the last take
    std::vector<std::shared_ptr<LoadedTrack>> m_released;
    double m_volume = 1.0;
    bool m_volumeKnown = false;
    bool m_volumeAsked = false; // set by the player, not applied yet
    uint64_t m_endHeard = 0;    // the change whose play was heard to its end
    // Held while the end's handler runs, so that it is never called after it was taken away.
    std::mutex m_endHandlerMutex;
    std::function<void()> m_endHandler;
};
