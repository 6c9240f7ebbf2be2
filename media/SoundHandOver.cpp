/*
 * Keeps the one state that the player's thread and the output's thread share, under m_mutex.
 * Player calls rewrite m_wanted, give every change of the play a new change number, and end in
 * changedNow, which counts the change and, after unlocking, wakes waitForChange and the waker. The
 * output's thread copies the state with take() and reports through begins, heard and heardToEnd
 * with the change number it worked on; a report for any other number is ignored. Replaced tracks
 * collect in m_released and leave only through take(), so they are released on the output's
 * thread. The position is read from the HeardClock, which is made anew for each new play.
 */
#include "media/SoundHandOver.h"

#include "media/LoadedTrack.h"
#include "media/TrackPcm.h"

#include <algorithm>
#include <cstdint>
#include <utility>

void SoundHandOver::play(std::shared_ptr<LoadedTrack> track, int64_t startMs)
{
    std::unique_lock lock(m_mutex);
    // Following needs the named next track from its start, a current play that is not paused, and
    // that play heard to its end: with A's end heard at change 7 and B named next, play(B, 0)
    // follows; before the end is heard it is a new play of B.
    const bool follows = track && track == m_wanted.next && startMs <= 0 && m_wanted.track &&
                         !m_wanted.paused && m_endHeard == m_wanted.change;
    // Resuming keeps the play number, so the output goes on with the same play; only the change
    // number moves.
    if (m_wanted.track && m_wanted.paused && track == m_wanted.track && startMs == m_wanted.pausedMs) {
        // The position the pause shows, asked for again: the same play goes on.
        m_wanted.paused = false;
    } else if (follows) {
        // The next track after the end of the last: the output goes on with it where it has joined it on.
        m_released.push_back(std::move(m_wanted.track));
        m_wanted.next = nullptr;
        // The followed track counts from frame 0 at its own rate, since its sound goes on from the
        // join.
        m_clock = HeardClock(0, track->length.rate(), 0);
        m_wanted.track = std::move(track);
        m_wanted.play += 1;
        m_wanted.startMs = 0;
        m_wanted.followsJoin = true;
    } else {
        m_wanted.followsJoin = false;
        // The same track played again is not released: it stays the wanted one.
        if (m_wanted.track && m_wanted.track != track)
            m_released.push_back(std::move(m_wanted.track));
        // Where the track's rate is known already, the position is counted in its frames at once.
        const long rate = track ? track->length.rate() : 0;
        // With the rate unknown (0) the origin stays 0 until the output's begins() makes the clock
        // at the rate it found.
        const int64_t origin = rate > 0 ? TrackPcm::startFrameOf(track->length, startMs, rate) : 0;
        m_clock = HeardClock(track ? startMs : 0, rate, origin);
        m_wanted.track = std::move(track);
        m_wanted.play += 1;
        m_wanted.startMs = startMs;
        m_wanted.paused = false;
    }
    ++m_wanted.change;
    changedNow(lock);
}

void SoundHandOver::setNext(std::shared_ptr<LoadedTrack> next)
{
    std::unique_lock lock(m_mutex);
    if (next == m_wanted.next)
        return;
    // A next track that is also the current one is still in use and is not released.
    if (m_wanted.next && m_wanted.next != m_wanted.track)
        m_released.push_back(std::move(m_wanted.next));
    m_wanted.next = std::move(next);
    changedNow(lock); // not a change of the play: its measurements hold
}

void SoundHandOver::pause()
{
    std::unique_lock lock(m_mutex);
    if (!m_wanted.track || m_wanted.paused)
        return;
    m_wanted.paused = true;
    m_wanted.pausedMs = m_clock.positionMs(Clock::now());
    // The clock is held at the pause's position, so the position does not move while paused.
    m_clock.hold(m_wanted.pausedMs);
    ++m_wanted.change;
    changedNow(lock);
}

void SoundHandOver::stop()
{
    std::unique_lock lock(m_mutex);
    if (m_wanted.track)
        m_released.push_back(std::move(m_wanted.track));
    m_wanted.track = nullptr;
    m_wanted.followsJoin = false;
    m_wanted.play += 1;
    m_wanted.startMs = 0;
    m_wanted.paused = false;
    ++m_wanted.change;
    m_clock = HeardClock();
    changedNow(lock);
}

void SoundHandOver::quit()
{
    std::unique_lock lock(m_mutex);
    m_quit = true;
    changedNow(lock);
}

void SoundHandOver::setVolume(double volume)
{
    std::unique_lock lock(m_mutex);
    m_volume = volume;
    m_volumeKnown = true;
    m_volumeAsked = true;
    changedNow(lock);
}

double SoundHandOver::volume() const
{
    std::lock_guard lock(m_mutex);
    return m_volume;
}

bool SoundHandOver::volumeKnown() const
{
    std::lock_guard lock(m_mutex);
    return m_volumeKnown;
}

int SoundHandOver::positionMs() const
{
    std::lock_guard lock(m_mutex);
    const int64_t ms = m_clock.positionMs(Clock::now());
    // Clamped to the int range: a negative position reads 0.
    return int(std::clamp<int64_t>(ms, 0, INT32_MAX));
}

bool SoundHandOver::endHeard() const
{
    std::lock_guard lock(m_mutex);
    // Only for the latest change: any play, pause or stop after the end makes this false.
    return m_wanted.track && m_endHeard == m_wanted.change;
}

void SoundHandOver::setEndHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_endHandlerMutex);
    m_endHandler = std::move(handler);
}

std::function<void()> SoundHandOver::endHandler()
{
    std::lock_guard lock(m_endHandlerMutex);
    return m_endHandler;
}

void SoundHandOver::heardToEnd(uint64_t change)
{
    {
        std::lock_guard lock(m_mutex);
        // An end reported for an older change, or while paused, is dropped and the handler is not
        // called.
        if (change != m_wanted.change || m_wanted.paused)
            return;
        m_endHeard = change;
    }
    // The handler runs under m_endHandlerMutex, so setEndHandler waits for a call under way; a
    // handler that calls setEndHandler itself would block on this mutex.
    std::lock_guard lock(m_endHandlerMutex);
    if (m_endHandler)
        m_endHandler();
}

void SoundHandOver::nudge()
{
    std::unique_lock lock(m_mutex);
    changedNow(lock);
}

void SoundHandOver::setWaker(std::function<void()> waker)
{
    std::lock_guard lock(m_mutex);
    m_waker = std::move(waker);
}

void SoundHandOver::changedNow(std::unique_lock<std::mutex>& lock)
{
    ++m_changes;
    // The waker is copied under the lock and called after it is released, so it runs without
    // m_mutex held.
    const std::function<void()> waker = m_waker;
    lock.unlock();
    m_changed.notify_all();
    if (waker)
        waker();
}

SoundHandOver::Taken SoundHandOver::take()
{
    std::lock_guard lock(m_mutex);
    Taken taken;
    taken.wanted = m_wanted;
    taken.quit = m_quit;
    if (m_volumeAsked)
        taken.volume = m_volume;
    // The moved-from vector is cleared, so the next take starts from none.
    taken.released = std::move(m_released);
    m_released.clear();
    // Marks every change so far as seen: waitForChange then waits for a new one.
    m_taken = m_changes;
    return taken;
}

bool SoundHandOver::changed() const
{
    std::lock_guard lock(m_mutex);
    return m_changes != m_taken;
}

bool SoundHandOver::playChanged(uint64_t change) const
{
    std::lock_guard lock(m_mutex);
    return m_quit || m_wanted.change != change;
}

bool SoundHandOver::waitForChange(std::optional<Clock::time_point> until)
{
    std::unique_lock lock(m_mutex);
    const auto changed = [this] { return m_changes != m_taken; };
    if (until)
        return m_changed.wait_until(lock, *until, changed);
    m_changed.wait(lock, changed);
    return true;
}

void SoundHandOver::begins(uint64_t change, long rate, int64_t originFrame)
{
    std::lock_guard lock(m_mutex);
    if (change != m_wanted.change)
        return;
    // A play that begins while held keeps showing pausedMs across the new clock.
    const bool held = m_clock.held();
    m_clock = rate > 0 ? HeardClock(m_wanted.startMs, rate, originFrame) : HeardClock();
    if (held)
        m_clock.hold(m_wanted.pausedMs);
}

void SoundHandOver::heard(uint64_t change, int64_t written, int64_t queued, Clock::time_point at,
                          bool running)
{
    std::lock_guard lock(m_mutex);
    if (change != m_wanted.change)
        return;
    m_clock.measure(written, queued, at, running);
    // A resumed play shows where it was held until its output has measured it again.
    if (!m_wanted.paused)
        m_clock.release();
}

int64_t SoundHandOver::heardMs(uint64_t change) const
{
    std::lock_guard lock(m_mutex);
    // A query for an older play gets the start of the latest one.
    if (change != m_wanted.change)
        return m_wanted.startMs;
    return m_clock.positionMs(Clock::now());
}

void SoundHandOver::mixerVolume(double volume)
{
    std::lock_guard lock(m_mutex);
    // Until the output has applied the player's volume, the mixer's report of the old level is
    // ignored.
    if (m_volumeAsked)
        return; // the player's newer volume is on its way to the output
    m_volume = volume;
    m_volumeKnown = true;
}

void SoundHandOver::volumeApplied(double volume)
{
    std::lock_guard lock(m_mutex);
    // Asked 0.5, then 0.7 before 0.5 reached the stream: volumeApplied(0.5) leaves the flag set,
    // so the next take still hands 0.7 over.
    if (m_volume == volume)
        m_volumeAsked = false;
}
