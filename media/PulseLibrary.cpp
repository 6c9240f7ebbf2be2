/*
 * Loads libpulse at run time and fills one static table of its function pointers by name; get()
 * does this once, and a failed open or any missing function gives nullptr.
 */
#include "media/PulseLibrary.h"

#include <dlfcn.h>

namespace {

const PulseLibrary* load()
{
    // Kept loaded for good: its threads and callbacks may outlive any one output.
    void* library = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    static PulseLibrary functions;
    bool complete = true;
// Each expansion looks one name up with dlsym and casts it to its member's type; one missing
// function leaves complete false.
#define MUQING_PULSE_LOAD(name)                                                                              \
    functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));                           \
    complete = complete && functions.name;
    MUQING_PULSE_FUNCTIONS(MUQING_PULSE_LOAD)
#undef MUQING_PULSE_LOAD
    return complete ? &functions : nullptr;
}

} // namespace

const PulseLibrary* PulseLibrary::get()
{
    // A function-local static is set up once, even under concurrent first calls, so the library is
    // loaded once and a failure is not retried.
    static const PulseLibrary* const functions = load();
    return functions;
}
