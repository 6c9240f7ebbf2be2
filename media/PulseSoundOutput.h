#pragma once

#include "media/SoundOutput.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <pulse/def.h>
#include <pulse/mainloop-api.h>
#include <pulse/volume.h>

class TrackPcm;
struct pa_context;
struct pa_sink_input_info;
struct pa_stream;
struct pa_threaded_mainloop;
struct timeval;

// The sound output on the desktop's sound server (PulseAudio, or PipeWire's server of the same protocol),
// on libpulse's asynchronous API: the server asks for sound and the player decodes straight into the
// server's buffer in the stream's write callback, on the thread of libpulse's main loop. No device is
// named, so the stream follows the desktop's choice of output and can be moved.
//
// The calling thread never takes the main loop's lock: a callback may be reading a track file on slow
// storage. It leaves its requests under a mutex of its own and wakes the loop through an eventfd; the loop
// leaves the heard position there for it. With the server gone the track plays on in silence, keeping
// time, and the loop connects again with a back-off; when a server answers, the sound goes on at the
// position reached.
class PulseSoundOutput : public SoundOutput, public std::enable_shared_from_this<PulseSoundOutput>
{
public:
    // Whether a server of the protocol is there (also a frozen one: it is still the desktop's). false
    // where there is none at all, such as a system with ALSA alone.
    static bool serverIsThere();

    PulseSoundOutput();
    ~PulseSoundOutput() override;
    PulseSoundOutput(const PulseSoundOutput&) = delete;
    PulseSoundOutput& operator=(const PulseSoundOutput&) = delete;

    void play(std::shared_ptr<LoadedTrack> track, int64_t startMs) override;
    void pause(std::shared_ptr<LoadedTrack> track) override;
    void stop() override;
    int positionMs() const override;
    bool quit(std::chrono::milliseconds wait) override;
    double volume() const override;
    void setVolume(double volume) override;

private:
    enum class Request { None, Play, Pause, Stop, Quit };
    using Clock = std::chrono::steady_clock;

    // What the calling thread reads for the position, written by both threads under m_mutex.
    struct Heard
    {
        uint64_t generation = 0; // the play the figures below belong to
        long rate = 0;           // 0: the position is startMs
        int64_t startMs = 0;
        int64_t originFrame = 0; // the track's frame where the counting below starts
        int64_t frames = 0; // heard since originFrame, at `at` (below 0: the first sound is still to come)
        Clock::time_point at;
        bool running = false; // whether it goes on counting in real time after `at`
        int64_t limit = 0;    // never more than what has gone to the server (or been passed silently)
    };

    void startLoop();
    void post(Request request, std::shared_ptr<LoadedTrack> track, int64_t startMs);
    void wake();
    int64_t heardFrames(const Heard& heard, Clock::time_point now) const;

    // Loop thread.
    static void onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self);
    static void onContextState(pa_context*, void* self);
    static void onStreamState(pa_stream*, void* self);
    static void onWritable(pa_stream*, size_t bytes, void* self);
    static void onTiming(pa_stream*, void* self);
    static void onUnderflow(pa_stream*, void* self);
    static void onFlushed(pa_stream*, int success, void* self);
    static void onClockAfterFlush(pa_stream*, int success, void* self);
    static void onLostTime(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);
    static void onReconnectTime(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);
    static void onSilentTime(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);
    static void onServerEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self);
    static void onStreamInfo(pa_context*, const pa_sink_input_info* info, int last, void* self);
    void handleRequests();
    void startPlay(std::shared_ptr<LoadedTrack> track, int64_t startMs);
    void startAt(int64_t startMs);
    void pauseHere(int64_t heardMs);
    void stopSound();
    void cork(bool corked);
    void connect();
    void lostServer();
    void scheduleReconnect();
    void openStream();
    void closeStream();
    void write(size_t bytes);
    void noteHeard();
    void updateHeard(int64_t frames, bool running, Clock::time_point at);
    static Clock::time_point steadyTimeOf(const timeval& time);
    int64_t currentMs() const;
    void playSilently();
    void silentStep();
    void setTimer(pa_time_event*& event, std::chrono::milliseconds after,
                  void (*callback)(pa_mainloop_api*, pa_time_event*, const timeval*, void*));
    void cancelTimer(pa_time_event*& event);
    void finishLoop();
    void applyVolume();
    void readVolume();
    std::optional<pa_cvolume> knownVolume() const;

    // Shared, under m_mutex.
    mutable std::mutex m_mutex;
    Request m_request = Request::None;
    std::shared_ptr<LoadedTrack> m_requestTrack;
    int64_t m_requestStart = 0;
    Heard m_heard;
    bool m_loopEnded = false;
    // The stream's volume in the desktop's mixer, on its scale (PA_VOLUME_NORM is 1): what the player set,
    // or what the mixer last said. Unknown before either: a new stream then takes the server's choice.
    double m_volume = 1.0;
    bool m_volumeKnown = false;
    bool m_volumeAsked = false; // set here and not yet passed to the server

    std::condition_variable m_loopEndedChanged;

    bool m_loopStarted = false; // calling thread only
    int m_wakeFd = -1;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_mainloop_api* m_api = nullptr;
    pa_io_event* m_wakeEvent = nullptr;

    // Loop thread only.
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    long m_streamRate = 0;
    bool m_corked = false;
    // From the opening of the stream to its first sound, the last time it was measured.
    Clock::time_point m_openedAt;
    std::chrono::milliseconds m_startDelay{0};
    bool m_startDelayKnown = false;
    bool m_clockValid = true;  // false from a flush until the stream's clock has been read after it
    bool m_serverLost = false; // no server answered since the last one went away (or since the first try)
    // The stream after the server came back: it goes on at the window's count once it plays. (Not on a
    // first play: a late start there would cut off the beginning of the track.)
    bool m_catchUp = false;
    pa_time_event* m_lostTimer = nullptr;
    pa_time_event* m_reconnectTimer = nullptr;
    pa_time_event* m_silentTimer = nullptr;
    std::chrono::milliseconds m_backOff{0};
    std::shared_ptr<LoadedTrack> m_track;
    std::unique_ptr<TrackPcm> m_pcm;
    uint64_t m_generation = 0;
    bool m_paused = false;
    // The position counted as the window counts it: from the last play's start, a second a second.
    int64_t m_countFromMs = 0;
    Clock::time_point m_countingSince;
    int64_t m_pausedMs = -1;
    int64_t m_origin = 0;  // the track's frame where m_written counts from
    int64_t m_written = 0; // frames given to the server (or passed over in silence) since m_origin
    bool m_ended = false;  // the track's last sound has gone
    Clock::time_point m_silentOrigin;
    int64_t m_silentStart = 0; // m_written when the silence started
    std::vector<unsigned char> m_scratch;
    // Queries of the stream's volume under way, and how many of them the server answers as before a
    // volume the player set since: their answers are out of date.
    int m_volumeQueries = 0;
    int m_staleVolumeQueries = 0;
};
