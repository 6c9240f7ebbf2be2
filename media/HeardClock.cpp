/*
 * Keeps the last measurement and works the position out from it on each query: frames heard then,
 * plus elapsed time times rate while running, capped at the frames written. A hold overrides all
 * of this.
 */
#include "media/HeardClock.h"

#include <algorithm>

HeardClock::HeardClock(int64_t startMs, long rate, int64_t originFrame)
    : m_rate(std::max(0L, rate)), m_startMs(std::max<int64_t>(0, startMs)), m_originFrame(originFrame)
{
}

void HeardClock::measure(int64_t written, int64_t queued, Clock::time_point at, bool running)
{
    m_written = written;
    m_heard = written - queued;
    m_at = at;
    m_running = running;
}

void HeardClock::hold(int64_t ms)
{
    m_held = true;
    m_heldMs = ms;
}

void HeardClock::release()
{
    m_held = false;
}

int64_t HeardClock::heardFrames(Clock::time_point now) const
{
    int64_t frames = m_heard;
    // At rate 44100, 500 ms since m_at adds 22050 frames.
    if (m_running && m_rate > 0)
        frames +=
            std::chrono::duration_cast<std::chrono::microseconds>(now - m_at).count() * m_rate / 1000000;
    return std::clamp<int64_t>(frames, 0, std::max<int64_t>(0, m_written));
}

int64_t HeardClock::positionMs(Clock::time_point now) const
{
    if (m_held)
        return m_heldMs;
    if (m_rate <= 0)
        return m_startMs;
    // Origin 0 with 88200 frames heard at rate 44100 gives 2000 ms.
    return (m_originFrame + heardFrames(now)) * 1000 / m_rate;
}
