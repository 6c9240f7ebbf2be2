#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// What is known of a loaded track's length: learnt by the threads that read its file, asked by the player.
// First nothing, then the estimate that the file's start allows, then the exact length.
class TrackLength
{
public:
    // Any thread. An estimate once the exact length is known changes nothing.
    void setEstimate(long rate, int64_t frames);
    // Any thread. frames 0: the file holds nothing playable.
    void setExact(long rate, int64_t frames);

    // Waits up to timeout for the exact length; true when it is known.
    bool waitForExact(std::chrono::milliseconds timeout) const;
    bool isExact() const;
    // The exact length in frames, -1 while it is not known.
    int64_t exactFrames() const;
    // 0 until the file's start has been read.
    long rate() const;
    // The best length known, in whole seconds (truncated); 0 while nothing is known.
    int seconds() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_exactKnown;
    long m_rate = 0;
    int64_t m_frames = 0;
    bool m_exact = false;
};
