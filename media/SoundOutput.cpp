#include "media/SoundOutput.h"

#include "media/Out123SoundOutput.h"
#ifdef _WIN32
#include "media/WasapiSoundOutput.h"
#else
#include "media/PulseSoundOutput.h"
#endif

std::shared_ptr<SoundOutput> SoundOutput::create(const std::string& drivers, const std::string& device)
{
#ifdef _WIN32
    // Windows' desktop output is WASAPI's; libout123 serves there only with its file writers.
    if (drivers == "pulse,alsa")
        return std::make_shared<WasapiSoundOutput>();
#else
    // The desktop's sound server where there is one; libout123's next drivers (ALSA) where there is none.
    const std::string pulse = "pulse";
    if (device.empty() && drivers.compare(0, pulse.size(), pulse) == 0) {
        if (PulseSoundOutput::serverIsThere())
            return std::make_shared<PulseSoundOutput>();
        const size_t comma = drivers.find(',');
        return std::make_shared<Out123SoundOutput>(
            comma == std::string::npos ? "" : drivers.substr(comma + 1), device);
    }
#endif
    return std::make_shared<Out123SoundOutput>(drivers, device);
}
