#pragma once

#include "media/PulseStreamVolume.h"
#include "media/SoundHandOver.h"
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

class JoinedPcm;
struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;
struct timeval;

// The sound output on the desktop's sound server (PulseAudio, or PipeWire's server of the same protocol),
// on libpulse's asynchronous API: the server asks for sound and the player decodes straight into the
// server's buffer in the stream's write callback, on the thread of libpulse's main loop. No device is
// named, so the stream follows the desktop's choice of output and can be moved.
//
// The calling thread never takes the main loop's lock: a callback may be reading a track file on slow
// storage. It leaves what it wants in the hand-over and wakes the loop through an eventfd; the loop reports
// the heard position there. With the server gone the track plays on in silence, keeping time, and the loop
// connects again with a back-off; when a server answers, the sound goes on at the position reached. Where
// libpulse cannot be loaded, libout123's ALSA output plays instead.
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
    void setNext(std::shared_ptr<LoadedTrack> next) override;
    void pause(std::shared_ptr<LoadedTrack> track) override;
    void stop() override;
    int positionMs() const override;
    bool endHeard() const override;
    void setEndHandler(std::function<void()> handler) override;
    bool quit(std::chrono::milliseconds wait) override;
    double volume() const override;
    void setVolume(double volume) override;

private:
    using Clock = std::chrono::steady_clock;
    using Wanted = SoundHandOver::Wanted;

    void startLoop();
    void wake();

    // Loop thread.
    static void onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self);
    static void onContextState(pa_context*, void* self);
    static void onStreamState(pa_stream*, void* self);
    static void onClosingStreamState(pa_stream*, void* self);
    static void onWritable(pa_stream*, size_t bytes, void* self);
    static void onTiming(pa_stream*, void* self);
    static void onUnderflow(pa_stream*, void* self);
    static void onFlushed(pa_stream*, int success, void* self);
    static void onClockAfterFlush(pa_stream*, int success, void* self);
    static void onLostTime(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);
    static void onReconnectTime(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);
    static void onEndTime(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);
    static void onJoinTime(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);
    static void onSilentTime(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);
    void handleRequests();
    void startPlay();
    void followJoin();
    void dropStaleJoin();
    void noteJoinHeard(int64_t heard, Clock::time_point at);
    void tellEnd();
    void resume();
    void startAt(int64_t startMs);
    void nameStream();
    void pauseHere();
    void stopSound();
    bool sounding() const;
    void cork(bool corked);
    void connect();
    void closeContext();
    void lostServer();
    void scheduleReconnect();
    void openStream();
    void closeStream();
    void write(size_t bytes);
    void noteHeard();
    void report(int64_t written, int64_t queued, Clock::time_point at, bool running);
    static Clock::time_point steadyTimeOf(const timeval& time);
    int64_t currentMs() const;
    int64_t countMs() const;
    void playSilently();
    void silentStep();
    void setTimer(pa_time_event*& event, std::chrono::milliseconds after,
                  void (*callback)(pa_mainloop_api*, pa_time_event*, const timeval*, void*));
    void cancelTimer(pa_time_event*& event);
    void finishLoop();

    SoundHandOver m_handOver;
    // libout123's output, where libpulse could not be loaded at the first play.
    std::shared_ptr<SoundOutput> m_fallback;

    // Told by the loop as it ends, under m_endMutex.
    std::mutex m_endMutex;
    std::condition_variable m_loopEndedChanged;
    bool m_loopEnded = false;

    bool m_loopStarted = false; // calling thread only
    int m_wakeFd = -1;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_mainloop_api* m_api = nullptr;
    pa_io_event* m_wakeEvent = nullptr;

    // Loop thread only.
    Wanted m_current; // what the loop sounds, as the player last wanted it
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    // Streams closed before the server had made them: they are ended once it has.
    std::vector<pa_stream*> m_closing;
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
    pa_time_event* m_endTimer = nullptr; // the track's last sound heard, from the sink
    std::chrono::milliseconds m_backOff{0};
    std::unique_ptr<JoinedPcm> m_pcm;
    // The position counted as the window counts it: from the last play's start, a second a second.
    int64_t m_countFromMs = 0;
    Clock::time_point m_countingSince;
    int64_t m_written = 0; // frames given to the server (or passed over in silence) since the play's origin
    bool m_ended = false;  // the track's last sound has gone
    bool m_endTold = false; // the play's end has been told the player
    bool m_silent = false; // the track plays on without a server, in step with the clock
    Clock::time_point m_silentOrigin;
    int64_t m_silentStart = 0; // m_written when the silence started
    std::vector<unsigned char> m_scratch;
    PulseStreamVolume m_volume{m_handOver};
};
