/*
 * Runs the body on its own thread and fulfils a promise when it returns, so end() can wait with a
 * timeout: it joins when the body returned, else detaches.
 */
#include "media/DeviceThread.h"

#include <utility>

void DeviceThread::start(std::function<void()> body)
{
    std::promise<void> ended;
    m_ended = ended.get_future();
    m_thread = std::thread([body = std::move(body), ended = std::move(ended)]() mutable {
        body();
        ended.set_value();
    });
}

bool DeviceThread::end(std::chrono::milliseconds wait)
{
    if (!m_thread.joinable())
        return true;
    if (m_ended.wait_for(wait) == std::future_status::ready) {
        m_thread.join();
        return true;
    }
    m_thread.detach();
    return false;
}
