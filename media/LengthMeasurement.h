#pragma once

#include <memory>

struct LoadedTrack;

// Reads a loaded track's file for its exact length on a thread of its own, so that no other thread waits
// on the file's storage however slow it is: a one-hour file is 57 MB, 11 s at 5 MB/s. What it learns goes
// to the track's TrackLength: first the estimate from the file's start, then the exact length (0 for a file
// that holds no MPEG audio). A few threads at most read at once; a measurement waits for one of them.
class LengthMeasurement
{
public:
    explicit LengthMeasurement(std::shared_ptr<LoadedTrack> track);
    // Abandons the measurement at once: nobody waits for the thread, which stops at its next read of the
    // file and leaves the length as it was.
    ~LengthMeasurement();
    LengthMeasurement(const LengthMeasurement&) = delete;
    LengthMeasurement& operator=(const LengthMeasurement&) = delete;

    struct Job;

private:
    // A thread's loop: measures the waiting tracks until none is left.
    static void work();
    static void run(const Job& job);

    std::shared_ptr<Job> m_job;
};
