#include "media/PulseSoundOutput.h"

#include "media/JoinedPcm.h"
#include "media/LoadedTrack.h"
#include "media/Out123SoundOutput.h"
#include "media/PulseLibrary.h"
#include "media/TrackPcm.h"

#include <pulse/pulseaudio.h>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <utility>

namespace {

// Called once the loop has started, which it does only where the library is there.
const PulseLibrary& pulse()
{
    return *PulseLibrary::get();
}

constexpr const char* kApplicationName = "木青播放器";
// The icon the desktop shows for the player (dist/, the window's own).
constexpr const char* kIconName = "muqing-player";
// What the server keeps queued: a second lets it run the sink at a relaxed latency and wake the player
// a few times a second (a short target asked for in small pieces makes it run the sink at a fraction of
// a millisecond and burn the CPU the player saves). Stop, pause and seek drop it, so they are heard at once.
constexpr pa_usec_t kQueuedUsec = 1000 * 1000;
constexpr pa_usec_t kStartUsec = 100 * 1000;
// Between the tries to reach a server that went away: from the first to the last, doubling.
constexpr auto kFirstReconnect = std::chrono::milliseconds(100);
constexpr auto kLastReconnect = std::chrono::milliseconds(250);
// Without a server the track is decoded this far ahead of the clock, a piece at this interval: its
// end is learnt before the listener would have reached it.
constexpr auto kSilentStep = std::chrono::milliseconds(500);
constexpr int64_t kSilentAheadMs = 1000;
// How far behind the window's count the sound may go on after the server came back before it catches up.
constexpr int64_t kCatchUpMs = 300;

void done(pa_operation* operation)
{
    if (operation)
        pulse().pa_operation_unref(operation);
}

std::string fileName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

pa_proplist* applicationProperties()
{
    pa_proplist* properties = pulse().pa_proplist_new();
    pulse().pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, kApplicationName);
    pulse().pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, kIconName);
    return properties;
}

pa_proplist* streamProperties(const std::string& path)
{
    pa_proplist* properties = applicationProperties();
    pulse().pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    pulse().pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, fileName(path).c_str());
    return properties;
}

// Whether a server takes connections on the socket at path (also a frozen one: it takes them into its
// backlog). A socket that cannot be asked is taken as there: libpulse then finds out.
bool socketAnswers(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return true;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    const bool there = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return there;
}

} // namespace

bool PulseSoundOutput::serverIsThere()
{
    // Where libpulse looks first, asked without libpulse: a context costs about a megabyte that stays with
    // the process. The servers the environment names, else the user's own socket (PulseAudio's and
    // pipewire-pulse's alike).
    const char* named = std::getenv("PULSE_SERVER");
    if (named && *named) {
        // A list, tried in turn by libpulse: any local socket that answers, or any server named in
        // another way (a host), which is libpulse's to find.
        std::istringstream list(named);
        std::string entry;
        while (list >> entry) {
            if (entry.front() == '{') { // for the machine named in the braces
                const size_t close = entry.find('}');
                entry = close == std::string::npos ? std::string() : entry.substr(close + 1);
            }
            if (entry.rfind("unix:", 0) == 0)
                entry.erase(0, 5);
            else if (entry.empty() || entry.front() != '/')
                return !entry.empty();
            if (socketAnswers(entry))
                return true;
        }
        return false;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        return socketAnswers(std::string(runtime) + "/pulse/native");
    return true;
}

PulseSoundOutput::PulseSoundOutput()
{
    m_handOver.setWaker([this] { wake(); });
}

// The loop starts with the first play: a player that never plays costs no thread and no memory of
// libpulse's. Calling thread.
void PulseSoundOutput::startLoop()
{
    if (m_loopStarted)
        return;
    m_loopStarted = true;
    // libpulse is loaded here, at the first play (its package is a dependency of the player's).
    if (PulseLibrary::get()) {
        m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        m_loop = pulse().pa_threaded_mainloop_new();
    }
    if (m_loop && m_wakeFd >= 0) {
        m_api = pulse().pa_threaded_mainloop_get_api(m_loop);
        // Made before the loop runs: afterwards only the loop's own thread touches it.
        m_wakeEvent = m_api->io_new(m_api, m_wakeFd, PA_IO_EVENT_INPUT, &PulseSoundOutput::onWake, this);
        pulse().pa_threaded_mainloop_set_name(m_loop, "muqing-sound");
        if (pulse().pa_threaded_mainloop_start(m_loop) >= 0)
            return;
    }
    // Without libpulse (or a loop of its), the sound goes where libout123 finds a device.
    std::fprintf(stderr, "muqing-player: the sound server cannot be used without libpulse; trying ALSA\n");
    m_fallback = std::make_shared<Out123SoundOutput>("alsa", "");
    m_fallback->setEndHandler(m_handOver.endHandler());
}

PulseSoundOutput::~PulseSoundOutput()
{
    if (m_loop) {
        // Ended, or never started: no thread of the loop runs any more.
        pulse().pa_threaded_mainloop_stop(m_loop);
        pulse().pa_threaded_mainloop_free(m_loop);
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void PulseSoundOutput::play(std::shared_ptr<LoadedTrack> track, int64_t startMs)
{
    startLoop();
    if (m_fallback)
        return m_fallback->play(std::move(track), startMs);
    m_handOver.play(std::move(track), startMs);
}

void PulseSoundOutput::setNext(std::shared_ptr<LoadedTrack> next)
{
    if (m_fallback)
        return m_fallback->setNext(std::move(next));
    m_handOver.setNext(std::move(next));
}

void PulseSoundOutput::pause(std::shared_ptr<LoadedTrack> track)
{
    if (m_fallback)
        return m_fallback->pause(std::move(track));
    m_handOver.pause();
}

void PulseSoundOutput::stop()
{
    if (m_fallback)
        return m_fallback->stop();
    m_handOver.stop();
}

int PulseSoundOutput::positionMs() const
{
    return m_fallback ? m_fallback->positionMs() : m_handOver.positionMs();
}

bool PulseSoundOutput::endHeard() const
{
    return m_fallback ? m_fallback->endHeard() : m_handOver.endHeard();
}

void PulseSoundOutput::setEndHandler(std::function<void()> handler)
{
    // Kept for a fallback made later too.
    m_handOver.setEndHandler(handler);
    if (m_fallback)
        m_fallback->setEndHandler(std::move(handler));
}

bool PulseSoundOutput::quit(std::chrono::milliseconds wait)
{
    if (m_fallback)
        return m_fallback->quit(wait);
    if (!m_loop)
        return true;
    m_handOver.quit();
    std::unique_lock lock(m_endMutex);
    if (m_loopEndedChanged.wait_for(lock, wait, [this] { return m_loopEnded; }))
        return true;
    // The loop's thread is held up (by a read of a track file on storage that does not answer): it
    // ends by itself when it gets free, and this object stays for it until the process ends.
    new std::shared_ptr<PulseSoundOutput>(shared_from_this());
    return false;
}

double PulseSoundOutput::volume() const
{
    return m_fallback ? m_fallback->volume() : m_handOver.volume();
}

void PulseSoundOutput::setVolume(double volume)
{
    if (m_fallback)
        return m_fallback->setVolume(volume);
    // On the mixer's own steps, so that what it answers later is the same number. Before the first play
    // there is no stream to set: the first one starts at this volume.
    m_handOver.setVolume(double(std::lround(std::clamp(volume, 0.0, 1.0) * PA_VOLUME_NORM)) / PA_VOLUME_NORM);
}

void PulseSoundOutput::wake()
{
    const uint64_t one = 1;
    if (m_wakeFd >= 0) [[maybe_unused]]
        const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

// Loop thread from here on.

void PulseSoundOutput::onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self)
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(fd, &count, sizeof count);
    static_cast<PulseSoundOutput*>(self)->handleRequests();
}

void PulseSoundOutput::handleRequests()
{
    // Tracks the player let go of are released at the end of this, on this thread.
    SoundHandOver::Taken taken = m_handOver.take();
    if (taken.quit) {
        finishLoop();
        return;
    }
    if (taken.volume)
        m_volume.ask(*taken.volume);
    const Wanted& wanted = taken.wanted;
    const bool newPlay = wanted.play != m_current.play;
    const bool pausedChanged = wanted.paused != m_current.paused;
    const bool changed = wanted.change != m_current.change;
    m_current = wanted;
    const bool follows = newPlay && wanted.followsJoin && m_pcm && m_pcm->joined() && !wanted.paused;
    if (m_pcm && !follows) {
        m_pcm->setNext(wanted.next);
        if (m_pcm->staleJoin())
            dropStaleJoin();
    }
    if (follows)
        followJoin();
    else if (newPlay && !wanted.track)
        stopSound();
    else if (newPlay)
        startPlay();
    else if (pausedChanged && wanted.paused)
        pauseHere();
    else if (pausedChanged)
        resume();
    else if (changed && m_silent)
        silentStep(); // measured again for the player's latest change
    else if (changed)
        noteHeard();
}

void PulseSoundOutput::startPlay()
{
    m_countFromMs = m_current.startMs;
    m_countingSince = Clock::now();
    startAt(m_current.startMs);
}

// The track joined on is the play now: its sound goes on, counted from the join.
void PulseSoundOutput::followJoin()
{
    const int64_t join = m_pcm->joinFrame();
    if (!m_pcm->followJoin(m_current.track)) {
        startPlay();
        return;
    }
    m_pcm->setNext(m_current.next);
    cancelTimer(m_endTimer);
    m_endTold = false;
    m_written -= join;
    m_countFromMs = 0;
    m_countingSince = Clock::now();
    m_handOver.begins(m_current.change, m_pcm->rate(), 0);
    if (m_stream)
        nameStream();
    if (m_silent)
        silentStep();
    else if (m_ended && m_corked)
        tellEnd(); // a track shorter than the move itself: its sound has ended already
    else
        noteHeard();
}

// The player names another track to follow than the one joined on: what the server holds of that one is
// overwritten with silence (a write before the write index replaces what has not been played yet), and the
// play's end is told at the join, so that the player starts the track that follows now.
void PulseSoundOutput::dropStaleJoin()
{
    const int64_t past = m_written - m_pcm->joinFrame();
    m_pcm->dropJoin();
    m_ended = true;
    if (m_stream && !m_silent && past > 0 && pulse().pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        const std::vector<unsigned char> silence(size_t(past) * TrackPcm::kFrameBytes, 0);
        pulse().pa_stream_write(m_stream, silence.data(), silence.size(), nullptr,
                                -int64_t(silence.size()), PA_SEEK_RELATIVE);
    }
    noteHeard();
}

// Goes on from where the pause held the sound: the stream still holds what follows.
void PulseSoundOutput::resume()
{
    m_countFromMs = m_current.pausedMs;
    m_countingSince = Clock::now();
    if (!m_stream || !m_pcm || m_silent) {
        startAt(m_current.pausedMs); // the server went meanwhile
        return;
    }
    cork(false);
    noteHeard();
}

void PulseSoundOutput::startAt(int64_t startMs)
{
    cancelTimer(m_silentTimer);
    cancelTimer(m_endTimer);
    m_silent = false;
    m_pcm = std::make_unique<JoinedPcm>(m_current.track, startMs); // reads the file at the track's first play
    m_pcm->setNext(m_current.next);
    m_written = 0;
    m_ended = false;
    m_endTold = false;
    m_handOver.begins(m_current.change, m_pcm->rate(), m_pcm->startFrame());
    if (m_pcm->rate() <= 0) { // no track: nothing sounds, and the position stays at the beginning
        stopSound();
        return;
    }
    connect();
    if (m_silent)
        return; // no server answered
    if (!m_context || pulse().pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        if (!m_current.paused)
            playSilently(); // until the server answers
        return;
    }
    if (m_stream && m_streamRate != m_pcm->rate())
        closeStream();
    if (!m_stream) {
        openStream();
        return;
    }
    nameStream();
    if (pulse().pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        // What the server holds of the sound before is dropped; the new sound follows it on the
        // connection, so nothing of the old one is heard after the server has the flush.
        // Until the server's answer to the flush, the stream's clock still counts what it held before.
        m_clockValid = false;
        done(pulse().pa_stream_flush(m_stream, &PulseSoundOutput::onFlushed, this));
        cork(m_current.paused);
    }
}

// The mixer shows the stream under the file name of the track it sounds now.
void PulseSoundOutput::nameStream()
{
    pa_proplist* properties = streamProperties(m_current.track->path);
    done(pulse().pa_stream_proplist_update(m_stream, PA_UPDATE_REPLACE, properties, nullptr, nullptr));
    pulse().pa_proplist_free(properties);
}

void PulseSoundOutput::pauseHere()
{
    cancelTimer(m_silentTimer);
    cancelTimer(m_endTimer);
    m_silent = false;
    cork(true);
}

void PulseSoundOutput::stopSound()
{
    cancelTimer(m_silentTimer);
    cancelTimer(m_endTimer);
    m_silent = false;
    m_pcm.reset();
    m_ended = false;
    // Gone from the server at once, with what it held: no stream waits in the desktop's mixer, and the
    // server's clock for it does not wake the player while nothing plays.
    closeStream();
}

// Whether the stream is to be given sound.
bool PulseSoundOutput::sounding() const
{
    return m_stream && m_pcm && !m_current.paused && !m_ended;
}

void PulseSoundOutput::cork(bool corked)
{
    if (m_stream && pulse().pa_stream_get_state(m_stream) == PA_STREAM_READY && m_corked != corked) {
        done(pulse().pa_stream_cork(m_stream, corked ? 1 : 0, nullptr, nullptr));
        m_corked = corked;
    }
    if (!corked && m_stream && pulse().pa_stream_get_state(m_stream) == PA_STREAM_READY)
        write(pulse().pa_stream_writable_size(m_stream));
}

void PulseSoundOutput::connect()
{
    if (m_context)
        return;
    pa_proplist* properties = applicationProperties();
    m_context = pulse().pa_context_new_with_proplist(m_api, kApplicationName, properties);
    pulse().pa_proplist_free(properties);
    if (!m_context) {
        lostServer();
        return;
    }
    pulse().pa_context_set_state_callback(m_context, &PulseSoundOutput::onContextState, this);
    // Where no server answers, this fails at once (and has told the state callback so too).
    if (pulse().pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        lostServer();
}

void PulseSoundOutput::closeContext()
{
    m_volume.disconnected();
    if (m_context) {
        pulse().pa_context_set_state_callback(m_context, nullptr, nullptr);
        pulse().pa_context_disconnect(m_context);
        pulse().pa_context_unref(m_context);
        m_context = nullptr;
    }
    // Streams still being made went with their context.
    for (pa_stream* stream : std::exchange(m_closing, {})) {
        pulse().pa_stream_set_state_callback(stream, nullptr, nullptr);
        pulse().pa_stream_unref(stream);
    }
}

void PulseSoundOutput::onContextState(pa_context* context, void* data)
{
    auto* self = static_cast<PulseSoundOutput*>(data);
    switch (pulse().pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        self->m_backOff = std::chrono::milliseconds(0);
        self->m_volume.connected(context);
        // The sound goes on where the silence will have reached when it is heard: a new stream sounds
        // after about as long as the last one took.
        if (self->m_pcm && !self->m_current.paused) {
            self->startAt(self->currentMs() + self->m_startDelay.count());
            self->m_catchUp = self->m_serverLost;
        }
        self->m_serverLost = false;
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // Not in the context's own callback: the context goes with it.
        self->setTimer(self->m_lostTimer, std::chrono::milliseconds(0), &PulseSoundOutput::onLostTime);
        break;
    default:
        break;
    }
}

void PulseSoundOutput::onLostTime(pa_mainloop_api*, pa_time_event*, const timeval*, void* data)
{
    static_cast<PulseSoundOutput*>(data)->lostServer();
}

// The server went away (or never answered): the track plays on in silence, and the loop tries again.
void PulseSoundOutput::lostServer()
{
    // Once for each loss: a failed connection tells it twice, at once and through its state.
    cancelTimer(m_lostTimer);
    cancelTimer(m_endTimer);
    m_serverLost = true;
    // In silence the track goes on where the window's count of seconds is (it counts from the play on,
    // while the first sound came a moment later), so that the sound returns at the second it shows.
    const int64_t heardMs = std::max(currentMs(), countMs());
    closeStream();
    closeContext();
    // Already silent, the track goes on as it is: only a stream that takes it reads the file again.
    if (m_pcm && !m_current.paused && !m_silent) {
        m_pcm = std::make_unique<JoinedPcm>(m_current.track, heardMs);
        m_pcm->setNext(m_current.next);
        m_handOver.begins(m_current.change, m_pcm->rate(), m_pcm->startFrame());
        m_written = 0;
        m_ended = false;
        playSilently();
    }
    scheduleReconnect();
}

void PulseSoundOutput::scheduleReconnect()
{
    m_backOff = std::clamp(m_backOff * 2, std::chrono::milliseconds(kFirstReconnect), kLastReconnect);
    setTimer(m_reconnectTimer, m_backOff, &PulseSoundOutput::onReconnectTime);
}

void PulseSoundOutput::onReconnectTime(pa_mainloop_api*, pa_time_event*, const timeval*, void* data)
{
    auto* self = static_cast<PulseSoundOutput*>(data);
    self->cancelTimer(self->m_reconnectTimer);
    // Nothing plays: the next play connects.
    if (self->m_pcm && !self->m_current.paused)
        self->connect();
}

void PulseSoundOutput::openStream()
{
    const pa_sample_spec format{PA_SAMPLE_S16LE, uint32_t(m_pcm->rate()), 2};
    const std::string& path = m_current.track->path;
    pa_proplist* properties = streamProperties(path);
    m_stream =
        pulse().pa_stream_new_with_proplist(m_context, fileName(path).c_str(), &format, nullptr, properties);
    pulse().pa_proplist_free(properties);
    if (!m_stream) {
        lostServer();
        return;
    }
    m_streamRate = m_pcm->rate();
    m_corked = false;
    m_openedAt = Clock::now();
    m_startDelayKnown = false;
    m_clockValid = true;
    pulse().pa_stream_set_state_callback(m_stream, &PulseSoundOutput::onStreamState, this);
    pulse().pa_stream_set_write_callback(m_stream, &PulseSoundOutput::onWritable, this);
    pulse().pa_stream_set_latency_update_callback(m_stream, &PulseSoundOutput::onTiming, this);
    pulse().pa_stream_set_underflow_callback(m_stream, &PulseSoundOutput::onUnderflow, this);
    pa_buffer_attr buffer;
    buffer.maxlength = uint32_t(-1);
    buffer.tlength = uint32_t(pulse().pa_usec_to_bytes(kQueuedUsec, &format));
    // The sound starts once this much is there, not when the server's target is full: the server asks
    // for its target in pieces, and waiting for all of them holds the first sound back by a second.
    buffer.prebuf = uint32_t(pulse().pa_usec_to_bytes(kStartUsec, &format));
    buffer.minreq = uint32_t(-1);
    buffer.fragsize = uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    const std::optional<pa_cvolume> volume = m_volume.known();
    if (pulse().pa_stream_connect_playback(m_stream, nullptr, &buffer, flags, volume ? &*volume : nullptr,
                                           nullptr) < 0)
        lostServer();
}

void PulseSoundOutput::closeStream()
{
    if (!m_stream)
        return;
    m_volume.streamClosed();
    pulse().pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pulse().pa_stream_set_latency_update_callback(m_stream, nullptr, nullptr);
    pulse().pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
    if (pulse().pa_stream_get_state(m_stream) == PA_STREAM_CREATING) {
        // The server has not made it yet, and a stream it has not made cannot be ended: it is, once made.
        pulse().pa_stream_set_state_callback(m_stream, &PulseSoundOutput::onClosingStreamState, this);
        m_closing.push_back(m_stream);
    } else {
        pulse().pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pulse().pa_stream_disconnect(m_stream);
        pulse().pa_stream_unref(m_stream);
    }
    m_stream = nullptr;
    m_streamRate = 0;
}

void PulseSoundOutput::onClosingStreamState(pa_stream* stream, void* data)
{
    auto* self = static_cast<PulseSoundOutput*>(data);
    switch (pulse().pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        pulse().pa_stream_disconnect(stream); // TERMINATED follows
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        // libpulse holds the stream for the length of this call.
        pulse().pa_stream_set_state_callback(stream, nullptr, nullptr);
        std::erase(self->m_closing, stream);
        pulse().pa_stream_unref(stream);
        break;
    default:
        break;
    }
}

void PulseSoundOutput::onStreamState(pa_stream* stream, void* data)
{
    auto* self = static_cast<PulseSoundOutput*>(data);
    switch (pulse().pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        self->m_volume.streamReady(stream);
        if (!self->m_pcm || self->m_current.paused)
            self->cork(true);
        else
            self->write(pulse().pa_stream_writable_size(stream));
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        self->setTimer(self->m_lostTimer, std::chrono::milliseconds(0), &PulseSoundOutput::onLostTime);
        break;
    default:
        break;
    }
}

void PulseSoundOutput::onWritable(pa_stream*, size_t bytes, void* self)
{
    static_cast<PulseSoundOutput*>(self)->write(bytes);
}

void PulseSoundOutput::onFlushed(pa_stream* stream, int, void* self)
{
    static_cast<PulseSoundOutput*>(self)->write(pulse().pa_stream_writable_size(stream));
    done(pulse().pa_stream_update_timing_info(stream, &PulseSoundOutput::onClockAfterFlush, self));
}

void PulseSoundOutput::onClockAfterFlush(pa_stream*, int, void* data)
{
    auto* self = static_cast<PulseSoundOutput*>(data);
    self->m_clockValid = true;
    self->noteHeard();
}

void PulseSoundOutput::onTiming(pa_stream*, void* self)
{
    static_cast<PulseSoundOutput*>(self)->noteHeard();
}

void PulseSoundOutput::onUnderflow(pa_stream* stream, void* data)
{
    auto* self = static_cast<PulseSoundOutput*>(data);
    if (!self->m_ended)
        return;
    // The server has given the track's last sound to its sink, which sounds it after what it holds: the end
    // is heard then. (Corked before, the stream would be taken back from the sink, end and all.)
    const pa_timing_info* timing = pulse().pa_stream_get_timing_info(stream);
    const auto inSink = std::chrono::milliseconds(timing ? timing->sink_usec / 1000 : 0);
    self->setTimer(self->m_endTimer, inSink, &PulseSoundOutput::onEndTime);
}

void PulseSoundOutput::onEndTime(pa_mainloop_api*, pa_time_event*, const timeval*, void* data)
{
    auto* self = static_cast<PulseSoundOutput*>(data);
    self->cancelTimer(self->m_endTimer);
    if (!self->m_ended || !self->m_stream || self->m_current.paused)
        return;
    self->report(self->m_written, 0, Clock::now(), false);
    // The server need not play silence on.
    self->cork(true);
    self->tellEnd();
}

void PulseSoundOutput::onJoinTime(pa_mainloop_api*, pa_time_event*, const timeval*, void* data)
{
    auto* self = static_cast<PulseSoundOutput*>(data);
    self->cancelTimer(self->m_endTimer);
    if (self->m_silent)
        self->silentStep();
    else
        self->noteHeard();
}

void PulseSoundOutput::tellEnd()
{
    if (m_endTold)
        return;
    m_endTold = true;
    m_handOver.heardToEnd(m_current.change);
}

// Where another track has been joined on, the play's end is heard when the listener reaches the join:
// told then, on a timer set from this measurement.
void PulseSoundOutput::noteJoinHeard(int64_t heard, Clock::time_point at)
{
    const int64_t join = m_pcm ? m_pcm->joinFrame() : -1;
    if (join < 0 || m_endTold || m_current.paused)
        return;
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - at).count();
    const int64_t dueMs = (join - heard) * 1000 / m_pcm->rate() - since;
    if (dueMs <= 0)
        tellEnd();
    else
        setTimer(m_endTimer, std::chrono::milliseconds(dueMs), &PulseSoundOutput::onJoinTime);
}

// Decodes straight into the server's buffer what it asked for.
void PulseSoundOutput::write(size_t bytes)
{
    if (!sounding() || bytes == size_t(-1))
        return;
    while (bytes >= size_t(TrackPcm::kFrameBytes) && !m_ended) {
        void* data = nullptr;
        size_t size = bytes;
        if (pulse().pa_stream_begin_write(m_stream, &data, &size) < 0 || !data)
            return;
        const size_t got = m_pcm->read(static_cast<unsigned char*>(data), size);
        if (got > 0)
            pulse().pa_stream_write(m_stream, data, got, nullptr, 0, PA_SEEK_RELATIVE);
        else
            pulse().pa_stream_cancel_write(m_stream);
        m_written += int64_t(got / TrackPcm::kFrameBytes);
        bytes -= std::min(bytes, size);
        if (m_pcm->ended()) {
            m_ended = true;
            // A track shorter than the server's start threshold starts all the same.
            done(pulse().pa_stream_trigger(m_stream, nullptr, nullptr));
        }
    }
    noteHeard();
}

// What the listener has heard, on the stream's own clock: what has gone to the server, less what it has
// not yet read and what its sink holds, as the server measured them, counted on in real time from that
// moment while the stream plays. (libpulse's interpolated clock is not used: after a flush or a move to
// another sink it ran ahead of the sound by up to the whole queue, for seconds.)
void PulseSoundOutput::noteHeard()
{
    if (!m_stream || !m_pcm || m_current.paused || !m_clockValid)
        return;
    const pa_timing_info* timing = pulse().pa_stream_get_timing_info(m_stream);
    if (!timing || timing->write_index_corrupt || timing->read_index_corrupt)
        return; // not known yet: the position stays where the play started
    const int64_t rate = m_pcm->rate();
    // The write index counts on with each write here, the read index is the server's at its measurement.
    const int64_t unread = (timing->write_index - timing->read_index) / TrackPcm::kFrameBytes;
    const int64_t inSink = int64_t(timing->sink_usec) * rate / 1000000;
    const bool running = timing->playing && !m_corked;
    if (running && !m_startDelayKnown) {
        m_startDelayKnown = true;
        m_startDelay = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_openedAt);
    }
    if (running && m_catchUp) {
        // A server that has just come back may start a new stream far later than the one before it did:
        // where the sound would go on behind the window's count of seconds, it goes on at the count once the
        // stream plays (a flush of a playing stream is heard at once).
        m_catchUp = false;
        const int64_t heard = std::max<int64_t>(0, m_written - unread - inSink);
        const int64_t heardMs = (m_pcm->startFrame() + heard) * 1000 / rate;
        const int64_t count = countMs();
        if (count - heardMs > kCatchUpMs) {
            startAt(count);
            return;
        }
    }
    const Clock::time_point at = steadyTimeOf(timing->timestamp);
    report(m_written, unread + inSink, at, running);
    if (running)
        noteJoinHeard(m_written - unread - inSink, at);
}

void PulseSoundOutput::report(int64_t written, int64_t queued, Clock::time_point at, bool running)
{
    m_handOver.heard(m_current.change, written, queued, at, running);
}

// The moment of the wall clock's `time` on the steady clock.
PulseSoundOutput::Clock::time_point PulseSoundOutput::steadyTimeOf(const timeval& time)
{
    timeval now;
    pulse().pa_gettimeofday(&now);
    const int64_t ago = (int64_t(now.tv_sec) - time.tv_sec) * 1000000 + (int64_t(now.tv_usec) - time.tv_usec);
    return Clock::now() - std::chrono::microseconds(ago);
}

int64_t PulseSoundOutput::currentMs() const
{
    return m_handOver.heardMs(m_current.change);
}

// Where the window's count of seconds is: it counts from the play on, a second a second.
int64_t PulseSoundOutput::countMs() const
{
    return m_countFromMs +
           std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_countingSince).count();
}

// Without a server the track is decoded in step with the clock, its sound passed over, so that the
// position moves on as if it sounded and its end is learnt.
void PulseSoundOutput::playSilently()
{
    m_silent = true;
    m_silentOrigin = Clock::now();
    m_silentStart = m_written;
    silentStep();
}

void PulseSoundOutput::onSilentTime(pa_mainloop_api*, pa_time_event*, const timeval*, void* self)
{
    static_cast<PulseSoundOutput*>(self)->silentStep();
}

void PulseSoundOutput::silentStep()
{
    cancelTimer(m_silentTimer);
    if (!m_pcm || !m_silent || m_current.paused)
        return;
    const long rate = m_pcm->rate();
    const int64_t elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_silentOrigin).count() * rate /
        1000;
    const int64_t due = m_silentStart + elapsed + kSilentAheadMs * rate / 1000;
    m_scratch.resize(size_t(rate / 10) * TrackPcm::kFrameBytes);
    while (!m_pcm->ended() && m_written < due)
        m_written += int64_t(m_pcm->read(m_scratch.data(), m_scratch.size()) / TrackPcm::kFrameBytes);
    m_ended = m_pcm->ended();
    if (m_ended && m_silentStart + elapsed >= m_written) {
        report(m_written, 0, Clock::now(), false);
        tellEnd();
        return;
    }
    report(m_written, m_written - m_silentStart, m_silentOrigin, true);
    noteJoinHeard(m_silentStart, m_silentOrigin);
    setTimer(m_silentTimer, kSilentStep, &PulseSoundOutput::onSilentTime);
}

void PulseSoundOutput::setTimer(pa_time_event*& event, std::chrono::milliseconds after,
                                void (*callback)(pa_mainloop_api*, pa_time_event*, const timeval*, void*))
{
    timeval when;
    pulse().pa_timeval_add(pulse().pa_gettimeofday(&when), pa_usec_t(after.count()) * 1000);
    if (event)
        m_api->time_restart(event, &when);
    else
        event = m_api->time_new(m_api, &when, callback, this);
}

void PulseSoundOutput::cancelTimer(pa_time_event*& event)
{
    if (event)
        m_api->time_free(event);
    event = nullptr;
}

void PulseSoundOutput::finishLoop()
{
    cancelTimer(m_lostTimer);
    cancelTimer(m_endTimer);
    cancelTimer(m_silentTimer);
    cancelTimer(m_reconnectTimer);
    m_pcm.reset();
    m_current = Wanted();
    closeStream();
    closeContext();
    m_api->io_free(m_wakeEvent);
    m_wakeEvent = nullptr;
    m_api->quit(m_api, 0);
    // Told under the lock: the owner may destroy this object as soon as it sees the flag.
    std::lock_guard lock(m_endMutex);
    m_loopEnded = true;
    m_loopEndedChanged.notify_all();
}
