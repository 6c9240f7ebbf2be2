#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

// Runs work on a thread of its own and tells whether it ended within the limit. A call that hangs is left
// behind so that the test can report it instead of hanging itself.
template <typename Rep, typename Period>
bool endsWithin(std::chrono::duration<Rep, Period> limit, std::function<void()> work)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([done, work = std::move(work)] {
        work();
        done->set_value();
    }).detach();
    return ended.wait_for(limit) == std::future_status::ready;
}
