/*
 * Holds a track's rate and length behind one mutex. The first setExact wins and freezes both
 * values, later estimates are ignored, and anyone waiting on the condition variable is woken once
 * it lands.
 */
#include "media/TrackLength.h"

#include <algorithm>
#include <climits>

void TrackLength::setEstimate(long rate, int64_t frames)
{
    std::lock_guard lock(m_mutex);
    // The exact length, once set, is final.
    if (m_exact)
        return;
    m_rate = rate;
    m_frames = frames;
}

void TrackLength::setExact(long rate, int64_t frames)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_exact)
            return;
        m_rate = rate;
        m_frames = frames;
        m_exact = true;
    }
    // Notified after the lock is released, so woken waiters need not block on the mutex again.
    m_exactKnown.notify_all();
}

bool TrackLength::waitForExact(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The predicate returns at once when the length was already exact before the wait, and it
    // absorbs spurious wakeups.
    return m_exactKnown.wait_for(lock, timeout, [this] { return m_exact; });
}

bool TrackLength::isExact() const
{
    std::lock_guard lock(m_mutex);
    return m_exact;
}

int64_t TrackLength::exactFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_exact ? m_frames : -1;
}

long TrackLength::rate() const
{
    std::lock_guard lock(m_mutex);
    return m_rate;
}

int TrackLength::seconds() const
{
    std::lock_guard lock(m_mutex);
    // For example, 10,000,000 frames at 44100 give 226 seconds. Rate 0 gives 0 rather than a
    // division by zero.
    return m_rate > 0 ? int(std::clamp<int64_t>(m_frames / m_rate, 0, INT_MAX)) : 0;
}
