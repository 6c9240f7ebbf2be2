#pragma once

#include <functional>
#include <utility>

// One event of a control: the shell raises it for the user's action, and at most one handler runs.
template <typename... Args>
class Event
{
public:
    // Binds the handler; a second binding replaces the first.
    void connect(std::function<void(Args...)> handler) { m_handler = std::move(handler); }
    void raise(Args... args) const
    {
        if (m_handler)
            m_handler(args...);
    }

private:
    std::function<void(Args...)> m_handler;
};
