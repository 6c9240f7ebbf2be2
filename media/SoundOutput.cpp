#include "media/SoundOutput.h"

#include "media/Out123SoundOutput.h"
#ifndef _WIN32
#include "media/PulseSoundOutput.h"
#endif

std::shared_ptr<SoundOutput> SoundOutput::create(const std::string& drivers, const std::string& device)
{
#ifndef _WIN32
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
