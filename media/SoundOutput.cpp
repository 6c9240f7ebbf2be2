#include "media/SoundOutput.h"

#include "media/Out123SoundOutput.h"
#ifdef _WIN32
#include "media/WasapiSoundOutput.h"
#endif

std::shared_ptr<SoundOutput> SoundOutput::create(const std::string& drivers, const std::string& device)
{
#ifdef _WIN32
    // Windows' desktop output is WASAPI's; libout123 serves there only with its file writers.
    if (drivers == "pulse,alsa")
        return std::make_shared<WasapiSoundOutput>();
#endif
    return std::make_shared<Out123SoundOutput>(drivers, device);
}
