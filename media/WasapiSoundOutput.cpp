#include "media/WasapiSoundOutput.h"

#include "media/LoadedTrack.h"
#include "media/JoinedPcm.h"
#include "media/TrackPcm.h"
#include "media/WasapiLibrary.h"

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// The device's buffer: a second, filled a quarter of a second at a time. Stop, pause and a seek drop what it
// holds, so its size costs no delay; what it gives is time, for a render thread that wakes 4 times a second
// and for a machine that is slow for a moment.
constexpr REFERENCE_TIME kBufferDuration = 10'000'000; // in units of 100 ns
constexpr auto kFillPeriod = std::chrono::milliseconds(250);
// How long after the last frame of a track is due to be heard the thread looks whether it was.
constexpr auto kEndLead = std::chrono::milliseconds(5);
// The shared engine converts the track's rate and sample format to its own mix format.
constexpr DWORD kStreamFlags = AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;

template <class Interface> void release(Interface*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

} // namespace

// Windows' notices about the audio devices, registered by the render thread: a new default output for the
// console or multimedia role (the roles a music player plays in) makes the output open again. Windows calls
// it on a thread of its own, so it only hands the output a request.
class WasapiSoundOutput::DeviceNotices final : public IMMNotificationClient
{
public:
    explicit DeviceNotices(std::weak_ptr<WasapiSoundOutput> output) : m_output(std::move(output)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        if (id == __uuidof(IUnknown) || id == __uuidof(IMMNotificationClient)) {
            *object = static_cast<IMMNotificationClient*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override
    {
        if (flow == eRender && (role == eConsole || role == eMultimedia)) {
            if (const std::shared_ptr<WasapiSoundOutput> output = m_output.lock())
                output->requestReopen();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    std::atomic<ULONG> m_references{1};
    const std::weak_ptr<WasapiSoundOutput> m_output;
};

WasapiSoundOutput::WasapiSoundOutput() = default;

WasapiSoundOutput::WasapiSoundOutput(const WasapiLibrary& library) : m_library(&library) {}

WasapiSoundOutput::~WasapiSoundOutput() = default;

void WasapiSoundOutput::startThread()
{
    if (!m_renderThread.started())
        m_renderThread.start([self = shared_from_this()] { self->run(); });
}

void WasapiSoundOutput::play(std::shared_ptr<LoadedTrack> track, int64_t startMs)
{
    m_handOver.play(std::move(track), startMs);
    startThread();
}

void WasapiSoundOutput::pause(std::shared_ptr<LoadedTrack>)
{
    m_handOver.pause();
}

void WasapiSoundOutput::stop()
{
    m_handOver.stop();
}

bool WasapiSoundOutput::quit(std::chrono::milliseconds wait)
{
    m_handOver.quit();
    return m_renderThread.end(wait);
}

int WasapiSoundOutput::positionMs() const
{
    return m_handOver.positionMs();
}

IMMNotificationClient* WasapiSoundOutput::deviceNotices() const
{
    return m_notices;
}

void WasapiSoundOutput::failNextDeviceCall(long error)
{
    m_failNextCall = error;
}

int WasapiSoundOutput::devicesOpened() const
{
    return m_devicesOpened;
}

void WasapiSoundOutput::requestReopen()
{
    m_reopen = true;
    m_handOver.nudge();
}

void WasapiSoundOutput::run()
{
    // Without COM there is no device: the track keeps its time in silence, as with no device at all.
    const WasapiLibrary& library = m_library ? *m_library : WasapiLibrary::get();
    const bool com =
        library.CoInitializeEx && SUCCEEDED(library.CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    DWORD taskIndex = 0;
    const HANDLE task = library.AvSetMmThreadCharacteristicsW
                            ? library.AvSetMmThreadCharacteristicsW(L"Audio", &taskIndex)
                            : nullptr;
    DeviceNotices* notices = nullptr;
    if (com && SUCCEEDED(library.CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                                  IID_PPV_ARGS(&m_devices)))) {
        notices = new DeviceNotices(weak_from_this());
        if (SUCCEEDED(m_devices->RegisterEndpointNotificationCallback(notices)))
            m_notices = notices;
    }

    for (;;) {
        m_handOver.waitForChange(m_pcm ? std::optional(nextWake()) : std::nullopt);
        if (m_handOver.changed()) {
            // Tracks the player let go of are released at the end of this turn, on this thread.
            const SoundHandOver::Taken taken = m_handOver.take();
            if (taken.quit)
                break;
            follow(taken.wanted, m_reopen.exchange(false));
        } else if (m_pcm) {
            keepPlaying();
        }
        // A device that went away during any of it: the default device takes over where the listener is.
        if (m_lost)
            reopenOnDefault();
    }

    silence();
    closeDevice();
    if (m_notices) {
        m_devices->UnregisterEndpointNotificationCallback(notices);
        m_notices = nullptr;
    }
    if (notices)
        notices->Release();
    release(m_devices);
    if (task)
        library.AvRevertMmThreadCharacteristics(task);
    if (com)
        library.CoUninitialize();
}

// What the player wants, followed: a new play starts, a pause or stop lets the device go (stopped or paused,
// the output holds no stream, and the engine does nothing for the player), a resume starts again where the
// pause held the listener.
void WasapiSoundOutput::follow(const SoundHandOver::Wanted& wanted, bool reopen)
{
    const bool newPlay = wanted.play != m_current.play;
    const bool changed = wanted.change != m_current.change;
    m_current = wanted;
    if (newPlay && wanted.followsJoin && !wanted.paused && !reopen && m_pcm) {
        const int64_t join = m_pcm->joinFrame();
        if (m_pcm->followJoin(wanted.track)) {
            m_pcm->setNext(wanted.next);
            // The track joined on goes on where it is, counted from the join.
            m_clockBase += join;
            m_written -= join;
            m_heard -= join;
            m_endTold = false;
            m_handOver.begins(m_current.change, m_pcm->rate(), 0);
            keepPlaying();
            return;
        }
    }
    if (m_pcm)
        m_pcm->setNext(wanted.next);
    if (m_pcm && m_pcm->staleJoin())
        m_pcm->dropJoin(); // the end is told at the join all the same, and the player's next play drops the rest
    if (reopen)
        closeDevice(); // the play below, or the next one, opens the new default
    if (!wanted.track || wanted.paused) {
        silence();
        closeDevice();
    } else if (newPlay) {
        start(wanted.startMs);
    } else if (!m_pcm) {
        start(wanted.pausedMs);
    } else if (reopen) {
        reopenOnDefault();
    } else if (changed) {
        readClock(); // paused and resumed before it stopped: measured again for the latest change
    } else {
        keepPlaying();
    }
}

WasapiSoundOutput::Clock::time_point WasapiSoundOutput::nextWake() const
{
    const Clock::time_point now = Clock::now();
    const int64_t join = m_endTold ? -1 : m_pcm->joinFrame();
    if (join >= 0) // the next look is when the join is due to be heard
        return now + std::min<Clock::duration>(
                         kFillPeriod,
                         std::chrono::microseconds(std::max<int64_t>(0, join - heardFramesNow()) * 1000000 /
                                                   m_pcm->rate()) +
                             kEndLead);
    if (!m_pcm->ended())
        return now + kFillPeriod;
    // The whole track is in the device: the next look is when its last frame is due to be heard.
    const int64_t left = std::max<int64_t>(0, m_written - heardFramesNow());
    return now + std::min<Clock::duration>(
                     kFillPeriod, std::chrono::microseconds(left * 1000000 / m_pcm->rate()) + kEndLead);
}

void WasapiSoundOutput::start(int64_t startMs)
{
    silence();
    auto pcm = std::make_unique<JoinedPcm>(m_current.track, startMs);
    pcm->setNext(m_current.next);
    m_handOver.begins(m_current.change, pcm->rate(), pcm->startFrame());
    if (pcm->rate() <= 0)
        return; // nothing to play: the position stays at the beginning
    m_pcm = std::move(pcm);
    begin();
}

// Sounds m_pcm from its start on the default device, or keeps its time in silence where there is none.
void WasapiSoundOutput::begin()
{
    m_written = 0;
    m_heard = 0;
    m_clockBase = 0;
    m_endTold = false;
    m_heardAt = Clock::now();
    m_silent = !openDevice(m_pcm->rate());
    // Opening a device can take a while: a stop or another play asked meanwhile comes first. (Not the track
    // named to follow: the device would stay unstarted while the play goes on.)
    if (m_handOver.playChanged(m_current.change))
        return;
    if (m_silent)
        m_silentSince = Clock::now();
    // The device starts on a fifth of a second, quick to decode so that it sounds at once, and then gets the
    // rest: it never starts on nothing.
    if (fill(m_pcm->rate() / 5) && !m_silent && succeeded(m_client->Start()))
        fill();
    readClock();
}

void WasapiSoundOutput::keepPlaying()
{
    if (!readClock() || !fill())
        return;
    // The device's clock, not the time since its last reading: a device that stalls delays the end.
    // With a track joined on, the play's own ends at the join, and the sound goes on.
    if (m_pcm->joinFrame() >= 0 && m_heard >= m_pcm->joinFrame())
        tellEnd();
    if (!m_pcm->ended() || m_heard < m_written)
        return;
    m_handOver.heard(m_current.change, m_written, 0, Clock::now(), false); // heard to its end: it stays there
    silence();
    closeDevice();
    tellEnd();
}

void WasapiSoundOutput::tellEnd()
{
    if (!std::exchange(m_endTold, true))
        m_handOver.heardToEnd(m_current.change);
}

void WasapiSoundOutput::silence()
{
    if (m_client) {
        succeeded(m_client->Stop());
        // What the device held is dropped, or the next start would sound it first.
        succeeded(m_client->Reset());
    }
    m_pcm.reset();
    m_silent = false;
}

// A new default device, or the one in use gone: the output opens again on the default, and a track that
// plays goes on from where the listener is.
void WasapiSoundOutput::reopenOnDefault()
{
    m_lost = false;
    closeDevice();
    if (!m_pcm)
        return; // the next play opens the default
    m_pcm = std::make_unique<JoinedPcm>(m_current.track, m_handOver.heardMs(m_current.change));
    m_pcm->setNext(m_current.next);
    m_handOver.begins(m_current.change, m_pcm->rate(), m_pcm->startFrame());
    begin();
}

bool WasapiSoundOutput::openDevice(long rate)
{
    if (m_client && m_deviceRate == rate)
        return true;
    closeDevice();
    IMMDevice* device = nullptr;
    if (!m_devices || !succeeded(m_devices->GetDefaultAudioEndpoint(eRender, eMultimedia, &device)))
        return false; // no output device at all
    const bool activated = succeeded(
        device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&m_client)));
    device->Release();
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = DWORD(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = TrackPcm::kFrameBytes;
    format.nAvgBytesPerSec = DWORD(rate) * TrackPcm::kFrameBytes;
    UINT32 bufferFrames = 0;
    if (!activated ||
        !succeeded(m_client->Initialize(AUDCLNT_SHAREMODE_SHARED, kStreamFlags, kBufferDuration, 0, &format,
                                        nullptr)) ||
        !succeeded(m_client->GetBufferSize(&bufferFrames)) ||
        !succeeded(m_client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&m_render))) ||
        !succeeded(m_client->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&m_clock))) ||
        !succeeded(m_clock->GetFrequency(&m_clockFrequency)) || m_clockFrequency == 0) {
        closeDevice();
        return false;
    }
    m_bufferFrames = bufferFrames;
    m_deviceRate = rate;
    ++m_devicesOpened;
    return true;
}

void WasapiSoundOutput::closeDevice()
{
    if (m_client)
        m_client->Stop();
    release(m_clock);
    release(m_render);
    release(m_client);
    m_deviceRate = 0;
    m_bufferFrames = 0;
}

// Decodes into the room the device has, or, without a device, as much as its time has played, atMost frames;
// false when the device failed.
bool WasapiSoundOutput::fill(int64_t atMost)
{
    const long rate = m_pcm->rate();
    int64_t frames = 0;
    if (m_silent) {
        const int64_t played =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_silentSince).count() *
                rate / 1000000 -
            m_clockBase;
        const int64_t room =
            std::min(atMost, std::max<int64_t>(0, rate - (m_written - std::min(m_written, played))));
        m_scratch.resize(size_t(room) * TrackPcm::kFrameBytes);
        frames = int64_t(m_pcm->read(m_scratch.data(), m_scratch.size()) / TrackPcm::kFrameBytes);
    } else {
        UINT32 padding = 0;
        if (!succeeded(m_client->GetCurrentPadding(&padding)))
            return false;
        const auto room =
            UINT32(std::min<int64_t>(atMost, m_bufferFrames - std::min(padding, m_bufferFrames)));
        if (room == 0 || m_pcm->ended())
            return true;
        BYTE* data = nullptr;
        if (!succeeded(m_render->GetBuffer(room, &data)))
            return false;
        frames = int64_t(m_pcm->read(data, size_t(room) * TrackPcm::kFrameBytes) / TrackPcm::kFrameBytes);
        if (!succeeded(m_render->ReleaseBuffer(UINT32(frames), 0)))
            return false;
    }
    m_written += frames;
    return true;
}

// Reads what the device has played of the track so far (its own clock); false when the device failed.
bool WasapiSoundOutput::readClock()
{
    int64_t heard = 0;
    if (m_silent) {
        heard = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_silentSince).count() *
                m_pcm->rate() / 1000000;
    } else {
        UINT64 position = 0;
        if (!succeeded(m_clock->GetPosition(&position, nullptr)))
            return false;
        heard = int64_t(position * uint64_t(m_pcm->rate()) / m_clockFrequency);
    }
    heard -= m_clockBase;
    m_heard = std::min(heard, m_written);
    m_heardAt = Clock::now();
    m_handOver.heard(m_current.change, m_written, m_written - m_heard, m_heardAt, true);
    return true;
}

// Whether a call on the device succeeded; an error after which the device in use is no more is noted for the
// run loop: the device gone, the audio service restarted, or the device's resources taken back by the system.
bool WasapiSoundOutput::succeeded(HRESULT result)
{
    if (const HRESULT injected = m_failNextCall.exchange(0))
        result = injected;
    if (result == AUDCLNT_E_DEVICE_INVALIDATED || result == AUDCLNT_E_SERVICE_NOT_RUNNING ||
        result == AUDCLNT_E_RESOURCES_INVALIDATED)
        m_lost = true;
    return SUCCEEDED(result);
}

// What has been heard of the track since its start, as the device's clock moves on from its last reading:
// never more than was written.
int64_t WasapiSoundOutput::heardFramesNow() const
{
    const int64_t since =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_heardAt).count() *
        m_pcm->rate() / 1000000;
    return std::min(m_written, m_heard + since);
}
