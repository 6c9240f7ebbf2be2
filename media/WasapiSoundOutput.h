#pragma once

#include "media/DeviceThread.h"
#include "media/SoundHandOver.h"
#include "media/SoundOutput.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class JoinedPcm;
struct WasapiLibrary;
struct IAudioClient;
struct IAudioClock;
struct IAudioRenderClient;
struct IMMDeviceEnumerator;
struct IMMNotificationClient;

// The sound output on Windows' own audio engine: WASAPI in shared mode on the default output device, the
// track's format as it is (the engine converts it to its mix format). A render thread of its own, started at
// the first play and registered with MMCSS as audio, decodes the track straight into the device's buffer: a
// large buffer, filled on a timer from what the device has played, so that the thread wakes a few times a
// second (the device's event would wake it every device period, 100 times a second). Pause, stop and a seek
// stop the device and drop what it holds, so that they are heard at once; the position is the one heard, the
// device's own clock. The output follows the default device: when Windows names another one, or the one in
// use goes away, the output opens again on the default and goes on where the listener was. COM and MMCSS are
// loaded by the render thread at the first play (WasapiLibrary), not with the program.
// Owned jointly by the player and the render thread, which may outlive the player.
class WasapiSoundOutput : public SoundOutput, public std::enable_shared_from_this<WasapiSoundOutput>
{
public:
    WasapiSoundOutput();
    // On these functions of COM and MMCSS instead of the system's (a test's), which must outlive the output.
    explicit WasapiSoundOutput(const WasapiLibrary& library);
    ~WasapiSoundOutput() override;

    void play(std::shared_ptr<LoadedTrack> track, int64_t startMs) override;
    void pause(std::shared_ptr<LoadedTrack> track) override;
    void stop() override;
    int positionMs() const override;
    bool endHeard() const override { return m_handOver.endHeard(); }
    void setNext(std::shared_ptr<LoadedTrack> next) override { m_handOver.setNext(std::move(next)); }
    void setEndHandler(std::function<void()> handler) override { m_handOver.setEndHandler(std::move(handler)); }
    bool quit(std::chrono::milliseconds wait) override;

    // Windows' notice of a change of default device, as the render thread registers it: a new default
    // output for the console or multimedia role opens the output again there. nullptr until the thread runs.
    IMMNotificationClient* deviceNotices() const;
    // The next call on the device fails with error (an HRESULT), as on a device that went away
    // (AUDCLNT_E_DEVICE_INVALIDATED).
    void failNextDeviceCall(long error);
    // How many times the output has opened a device.
    int devicesOpened() const;

private:
    using Clock = std::chrono::steady_clock;
    class DeviceNotices;

    void startThread();
    void run();
    void requestReopen();
    void follow(const SoundHandOver::Wanted& wanted, bool reopen);
    Clock::time_point nextWake() const;
    void start(int64_t startMs);
    void begin();
    void keepPlaying();
    void tellEnd();
    void silence();
    void reopenOnDefault();
    bool openDevice(long rate);
    void closeDevice();
    bool fill(int64_t atMost = INT64_MAX);
    bool readClock();
    bool succeeded(long result);
    int64_t heardFramesNow() const;

    // Calling thread only.
    DeviceThread m_renderThread;

    const WasapiLibrary* m_library = nullptr; // nullptr: the system's, loaded at the first play

    SoundHandOver m_handOver;
    std::atomic<bool> m_reopen{false};
    std::atomic<int> m_devicesOpened{0};
    std::atomic<long> m_failNextCall{0}; // the error of the next device call, 0 for none
    std::atomic<IMMNotificationClient*> m_notices{nullptr};

    // Render thread only.
    IMMDeviceEnumerator* m_devices = nullptr;
    IAudioClient* m_client = nullptr;
    IAudioRenderClient* m_render = nullptr;
    IAudioClock* m_clock = nullptr;
    long m_deviceRate = 0;
    uint32_t m_bufferFrames = 0;
    uint64_t m_clockFrequency = 0;
    bool m_lost = false;             // a call failed as on a device that is no more (see succeeded())
    SoundHandOver::Wanted m_current; // what the thread sounds, as the player last wanted it
    std::unique_ptr<JoinedPcm> m_pcm; // nullptr while nothing sounds
    int64_t m_clockBase = 0;          // the device clock's frames before the play's origin (a join)
    bool m_endTold = false;
    int64_t m_written = 0;           // frames given to the device since the play's origin
    int64_t m_heard = 0;             // of them heard, at m_heardAt
    Clock::time_point m_heardAt;
    // Without a device the thread keeps time alone: the track's frames "played" since m_silentSince.
    bool m_silent = false;
    Clock::time_point m_silentSince;
    std::vector<unsigned char> m_scratch;
};
