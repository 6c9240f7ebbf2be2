// Plays tracks on the default sound device through the media layer as the Windows build makes it, for a test
// that records what the sound server heard. Each step is announced on a line of its own ("play", "pause",
// ...) right before it is taken, so that the listener can line up the recording. Usage:
//   play_on_device first TRACK COUNT   COUNT fresh processes one after the other, each the first play of
//                                      its process: 3 s of TRACK from the start, then stop
//   play_on_device transport TRACK     on the default output (WASAPI): play, pause, resume, seek, a new
//                                      default device, a device call failing with each error after which
//                                      the output opens again, notices that concern another role, stop
#include "media/LoadedTrack.h"
#include "media/Mpg123MediaPlayer.h"
#include "media/WasapiSoundOutput.h"

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::string utf8(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(size_t(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.resize(result.size() - 1);
    return result;
}

void say(const char* what, int positionMs, int devicesOpened = -1)
{
    std::printf("%s %d %d\n", what, positionMs, devicesOpened);
    std::fflush(stdout);
}

// The first play of this process, through the player as the program makes it.
int firstPlay(const std::string& track)
{
    Mpg123MediaPlayer player;
    player.open(track);
    for (int i = 0; i < 500 && !player.lengthIsExact(); ++i)
        std::this_thread::sleep_for(10ms);
    if (player.lengthSeconds() <= 0)
        return 1;
    say("play", player.positionMs());
    player.play(-1);
    std::this_thread::sleep_for(3300ms);
    say("stop", player.positionMs());
    player.stop();
    std::this_thread::sleep_for(300ms);
    return 0;
}

// Runs this program once per first play, one process after the other.
int firstPlays(const wchar_t* track, int count)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    for (int i = 0; i < count; ++i) {
        std::wstring command = L"\"" + std::wstring(self) + L"\" child \"" + track + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &process))
            return 1;
        WaitForSingleObject(process.hProcess, 30000);
        DWORD status = 1;
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        if (status != 0)
            return int(status);
    }
    return 0;
}

// Pause, resume, seek and the device's changes on the WASAPI output itself, whose notices and failures the
// test drives (Wine delivers no notice of a new default device).
int transport(const std::string& path)
{
    auto output = std::make_shared<WasapiSoundOutput>();
    auto track = std::make_shared<LoadedTrack>(path);
    const auto step = [&](const char* what, auto action, std::chrono::milliseconds then) {
        say(what, output->positionMs(), output->devicesOpened());
        action();
        std::this_thread::sleep_for(then);
    };
    step(
        "play", [&] { output->play(track, 0); }, 1600ms);
    step(
        "pause", [&] { output->pause(track); }, 600ms);
    step(
        "resume", [&] { output->play(track, output->positionMs()); }, 1000ms);
    step(
        "seek", [&] { output->play(track, 4500); }, 800ms);
    IMMNotificationClient* notices = output->deviceNotices();
    if (!notices)
        return 1;
    step(
        "device", [&] { notices->OnDefaultDeviceChanged(eRender, eMultimedia, L"{another}"); }, 1000ms);
    // The errors after which the device in use is no more: gone (unplugged, disabled), the audio service
    // restarted, its resources taken back by the system.
    const struct
    {
        const char* step;
        HRESULT error;
    } errors[] = {
        {"lost-device-invalidated", AUDCLNT_E_DEVICE_INVALIDATED},
        {"lost-service-not-running", AUDCLNT_E_SERVICE_NOT_RUNNING},
        {"lost-resources-invalidated", AUDCLNT_E_RESOURCES_INVALIDATED},
    };
    for (const auto& lost : errors)
        step(
            lost.step, [&] { output->failNextDeviceCall(lost.error); }, 1000ms);
    step(
        "others",
        [&] {
            notices->OnDefaultDeviceChanged(eCapture, eConsole, L"{a microphone}");
            notices->OnDefaultDeviceChanged(eRender, eCommunications, L"{a headset}");
        },
        800ms);
    step(
        "stop", [&] { output->stop(); }, 500ms);
    say("end", output->positionMs(), output->devicesOpened());
    return output->quit(1000ms) ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (argc == 4 && mode == L"first")
        return firstPlays(argv[2], _wtoi(argv[3]));
    if (argc == 3 && mode == L"child")
        return firstPlay(utf8(argv[2]));
    if (argc == 3 && mode == L"transport")
        return transport(utf8(argv[2]));
    std::fprintf(stderr, "usage: play_on_device first TRACK COUNT | transport TRACK\n");
    return 2;
}
