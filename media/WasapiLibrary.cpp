#include "media/WasapiLibrary.h"

namespace {

template <class Function> void lookUp(HMODULE library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// Loaded from the system folder only, never from the program's or the current folder, and kept for good: the
// render thread that uses them may outlive any one output.
HMODULE systemLibrary(const wchar_t* name)
{
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// A part of the library is there whole, or not at all.
template <class... Function> void keepWhole(Function&... functions)
{
    if (!(functions && ...))
        ((functions = nullptr), ...);
}

} // namespace

WasapiLibrary WasapiLibrary::load(const wchar_t* com, const wchar_t* mmcss)
{
    WasapiLibrary functions;
    if (HMODULE library = systemLibrary(com)) {
        lookUp(library, "CoInitializeEx", functions.CoInitializeEx);
        lookUp(library, "CoUninitialize", functions.CoUninitialize);
        lookUp(library, "CoCreateInstance", functions.CoCreateInstance);
        keepWhole(functions.CoInitializeEx, functions.CoUninitialize, functions.CoCreateInstance);
    }
    if (HMODULE library = systemLibrary(mmcss)) {
        lookUp(library, "AvSetMmThreadCharacteristicsW", functions.AvSetMmThreadCharacteristicsW);
        lookUp(library, "AvRevertMmThreadCharacteristics", functions.AvRevertMmThreadCharacteristics);
        keepWhole(functions.AvSetMmThreadCharacteristicsW, functions.AvRevertMmThreadCharacteristics);
    }
    return functions;
}

const WasapiLibrary& WasapiLibrary::get()
{
    static const WasapiLibrary functions = load(L"ole32.dll", L"avrt.dll");
    return functions;
}
