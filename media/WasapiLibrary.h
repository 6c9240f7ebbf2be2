#pragma once

#include <windows.h>

#include <avrt.h>
#include <objbase.h>

// The functions of COM (ole32.dll) and MMCSS (avrt.dll) that the WASAPI output's render thread calls, looked
// up when the first play needs them: imported by the program, both DLLs and what ole32 brings (combase,
// rpcrt4) were loaded before the window showed, which made the start under Wine a tenth slower, for a player
// that may never play. Without COM there is no device, and a track keeps its time in silence; without MMCSS
// the render thread plays at its normal priority.
struct WasapiLibrary
{
    // COM: all three, or none.
    decltype(&::CoInitializeEx) CoInitializeEx = nullptr;
    decltype(&::CoUninitialize) CoUninitialize = nullptr;
    decltype(&::CoCreateInstance) CoCreateInstance = nullptr;
    // MMCSS: both, or none.
    decltype(&::AvSetMmThreadCharacteristicsW) AvSetMmThreadCharacteristicsW = nullptr;
    decltype(&::AvRevertMmThreadCharacteristics) AvRevertMmThreadCharacteristics = nullptr;

    // The system's, loaded at the first call and kept for the process. Thread-safe.
    static const WasapiLibrary& get();
    // The functions looked up in the named DLLs of the system folder; a part whose DLL or function is
    // missing stays empty.
    static WasapiLibrary load(const wchar_t* com, const wchar_t* mmcss);
};
