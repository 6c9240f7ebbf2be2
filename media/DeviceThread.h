#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <thread>

// A sound output's own thread, which a device call may hold up for good: started once, and at the end
// joined if it ends within the wait, else left to end by itself when the call returns, or with the process.
// Its body holds its own share of everything it uses, so that it may outlive its owner.
class DeviceThread
{
public:
    DeviceThread() = default;
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;

    bool started() const { return m_thread.joinable(); }
    void start(std::function<void()> body);
    // Once the owner has told the body to return: true when it did within `wait` (or never started).
    bool end(std::chrono::milliseconds wait);

private:
    std::thread m_thread;
    std::future<void> m_ended;
};
