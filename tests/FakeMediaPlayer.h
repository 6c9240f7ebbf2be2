#pragma once

#include "platform/MediaPlayer.h"

#include <QString>
#include <QStringList>

// Records every call the player makes, in a compact form: "open /a/b.mp3", "length", "play -1",
// "position", "stop". Answers length and position with the values a test sets.
class FakeMediaPlayer : public MediaPlayer
{
public:
    void open(const std::string& path) override
    {
        m_calls << QStringLiteral("open ") + QString::fromStdString(path);
    }
    int lengthSeconds() const override
    {
        m_calls << QStringLiteral("length");
        return m_length;
    }
    void play(int startMs) override { m_calls << QStringLiteral("play %1").arg(startMs); }
    int positionMs() const override
    {
        m_calls << QStringLiteral("position");
        return m_position;
    }
    void stop() override { m_calls << QStringLiteral("stop"); }

    // Takes the calls recorded so far, leaving none.
    QStringList takeCalls()
    {
        QStringList calls = m_calls;
        m_calls.clear();
        return calls;
    }

    int m_length = 0;
    int m_position = 0;

private:
    mutable QStringList m_calls;
};
