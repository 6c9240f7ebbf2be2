#include "media/SoundOutput.h"

#include "media/Out123SoundOutput.h"

std::shared_ptr<SoundOutput> SoundOutput::create(const std::string& drivers, const std::string& device)
{
    return std::make_shared<Out123SoundOutput>(drivers, device);
}
