#pragma once

#include <chrono>
#include <cstdint>

// Where the listener is in a play, as its sound output last measured it: of the frames it had given to the
// device since the play's first frame, how many were still ahead of the listener at that moment. While the
// device plays, the clock counts on from there in real time, never past what was given to the device. A
// pause holds it at the moment the listener heard it pause.
class HeardClock
{
public:
    using Clock = std::chrono::steady_clock;

    // A play that starts at startMs; where the track's rate is known (rate > 0), counted in its frames from
    // originFrame (the frame startMs names).
    HeardClock(int64_t startMs, long rate, int64_t originFrame);
    HeardClock() = default;

    // The output's measurement at `at`: `written` frames given to the device since originFrame, of which
    // `queued` were not heard yet (more than `written` while the device has not started to sound them).
    void measure(int64_t written, int64_t queued, Clock::time_point at, bool running);
    // Held at ms until released: a paused play.
    void hold(int64_t ms);
    void release();
    bool held() const { return m_held; }

    long rate() const { return m_rate; }
    int64_t originFrame() const { return m_originFrame; }
    // Frames heard since originFrame, at `now`.
    int64_t heardFrames(Clock::time_point now) const;
    int64_t positionMs(Clock::time_point now) const;

private:
    long m_rate = 0; // 0: the position is m_startMs
    int64_t m_startMs = 0;
    int64_t m_originFrame = 0;
    int64_t m_heard = 0; // at m_at; below 0 while the first sound is still to come
    Clock::time_point m_at;
    bool m_running = false;
    int64_t m_written = 0; // what the listener cannot have passed
    bool m_held = false;
    int64_t m_heldMs = 0;
};
