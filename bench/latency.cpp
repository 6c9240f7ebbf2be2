// Latency of the media player on a PulseAudio sink: from play(-1) to the first sample the sink sounds,
// and from stop() to the last one, read on the sink's monitor while the player plays a steady tone.
//
//   bench-latency TONE.mp3 [runs] [monitor source]
//
// Prints "first_play_ms", "play_ms" (median of the later runs), "stop_ms" (median) and "stop_max_ms" (the
// slowest stop; the runs stop at points spread over the player's write cycle) lines, and as the
// reference for a first play, "mpg123_first_ms" and "mpg123_start_ms" (median): from the exec of
// `mpg123 -q -o pulse TONE.mp3` to its first sound, which also loads the output module and connects to the
// server. The reference runs first.
#include "media/Mpg123MediaPlayer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr int kChunkFrames = 128; // 2.9 ms: the resolution of every figure below
constexpr int kThreshold = 200;   // |sample| above this is sound

double nowMs()
{
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Reads the monitor continuously and keeps, for the samples it has seen, when the last sound and the
// first sound after a mark were heard.
class Monitor
{
public:
    explicit Monitor(const std::string& source)
    {
        pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 2};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = kChunkFrames * 4;
        int error = 0;
        m_pa = pa_simple_new(nullptr, "muqing-bench-latency", PA_STREAM_RECORD, source.c_str(), "monitor", &format,
                             nullptr, &attr, &error);
        if (!m_pa) {
            std::fprintf(stderr, "bench-latency: cannot record %s: %s\n", source.c_str(), pa_strerror(error));
            std::exit(1);
        }
        m_thread = std::thread([this] { run(); });
    }
    ~Monitor()
    {
        m_quit = true;
        m_thread.join();
        pa_simple_free(m_pa);
    }
    // Time of the first sound heard after `after`, or -1. A sound that starts in a chunk read after `after`
    // is one that followed it (the callers wait for silence before), also where the chunk's own timing puts
    // its first loud frame a little before: a start within a chunk of `after` is timed at `after` itself.
    double firstSoundAfter(double after)
    {
        std::lock_guard lock(m_mutex);
        for (const SoundStart& start : m_soundStarts)
            if (start.arrived >= after)
                return std::max(start.at, after);
        return -1;
    }
    double lastSound()
    {
        std::lock_guard lock(m_mutex);
        return m_lastSound;
    }
    double lastRead()
    {
        std::lock_guard lock(m_mutex);
        return m_lastRead;
    }

private:
    void run()
    {
        std::vector<int16_t> buffer(kChunkFrames * 2);
        bool sounding = false;
        while (!m_quit) {
            int error = 0;
            if (pa_simple_read(m_pa, buffer.data(), buffer.size() * 2, &error) < 0)
                break;
            const double arrived = nowMs();
            std::lock_guard lock(m_mutex);
            for (int i = 0; i < kChunkFrames; ++i) {
                // The chunk's last frame is the newest: earlier frames sounded that much before.
                const double t = arrived - double(kChunkFrames - 1 - i) * 1000 / kRate;
                const bool loud = std::abs(buffer[2 * i]) > kThreshold || std::abs(buffer[2 * i + 1]) > kThreshold;
                if (loud) {
                    if (!sounding)
                        m_soundStarts.push_back({t, arrived});
                    m_lastSound = t;
                }
                sounding = loud || (sounding && t - m_lastSound < 20); // a zero crossing is no silence
            }
            m_lastRead = arrived;
        }
    }

    struct SoundStart
    {
        double at;      // the first loud frame, as the chunk's arrival places it
        double arrived; // when its chunk was read
    };

    pa_simple* m_pa = nullptr;
    std::atomic<bool> m_quit{false};
    std::mutex m_mutex;
    std::vector<SoundStart> m_soundStarts;
    double m_lastSound = -1;
    double m_lastRead = -1;
    std::thread m_thread;
};

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-latency TONE.mp3 [runs] [monitor source]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::max(2, std::atoi(argv[2])) : 6;
    const std::string source = argc > 3 ? argv[3] : "nullsink.monitor";

    Monitor monitor(source);
    // The reference first: whichever stream comes first after the sink idled pays for waking it.
    std::vector<double> reference;
    for (int i = 0; i < runs; ++i) {
        sleepMs(200);
        const double execAt = nowMs();
        const pid_t pid = fork();
        if (pid == 0) {
            execlp("mpg123", "mpg123", "-q", "-o", "pulse", path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        double heard = -1;
        while ((heard = monitor.firstSoundAfter(execAt)) < 0 && nowMs() - execAt < 5000)
            sleepMs(1);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (heard >= 0)
            reference.push_back(heard - execAt);
        const double stopAt = nowMs();
        while (!(monitor.lastRead() - monitor.lastSound() > 150) && nowMs() - stopAt < 5000)
            sleepMs(1);
    }
    const double referenceFirst = reference.empty() ? -1 : reference.front();
    Mpg123MediaPlayer player; // the player's own drivers: "pulse,alsa"
    sleepMs(300);
    double first = -1;
    std::vector<double> play, stop;
    for (int i = 0; i < runs; ++i) {
        player.open(path);
        sleepMs(200);
        const double playAt = nowMs();
        player.play(-1);
        double heard = -1;
        while ((heard = monitor.firstSoundAfter(playAt)) < 0 && nowMs() - playAt < 5000)
            sleepMs(1);
        if (heard < 0) {
            std::fprintf(stderr, "bench-latency: no sound within 5 s of play %d of %d\n", i + 1, runs);
            return 1;
        }
        if (i == 0)
            first = heard - playAt; // the first play also connects to the sound server
        else
            play.push_back(heard - playAt);
        // Each run stops at another point of the player's write cycle (a block is 100 ms).
        sleepMs(700 + 100 * i / std::max(runs - 1, 1));
        const double stopAt = nowMs();
        player.stop();
        // Silent once the monitor has read 150 ms past the last sound.
        while (!(monitor.lastRead() - monitor.lastSound() > 150) && nowMs() - stopAt < 5000)
            sleepMs(1);
        stop.push_back(std::max(0.0, monitor.lastSound() - stopAt));
        sleepMs(100);
    }
    std::printf("first_play_ms %.1f\nplay_ms %.1f\nstop_ms %.1f\nstop_max_ms %.1f\nmpg123_first_ms %.1f\n"
                "mpg123_start_ms %.1f\n",
                first, median(play), median(stop), *std::max_element(stop.begin(), stop.end()), referenceFirst,
                median(reference));
    return 0;
}
