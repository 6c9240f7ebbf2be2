#pragma once

#include <QByteArrayList>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

// The second start over the session bus. The first player of this user's session owns the bus name
// io.github.muqing.player and answers Open(aay names, x deadline) on /io/github/muqing/player: the names'
// bytes, handed to the receiver. A later start with files calls it and ends; when there is no bus, or the
// player does not answer within two seconds, the later start goes on to a window of its own. The call carries
// that moment (milliseconds of the monotonic clock, which all processes share): a player that was too slow
// and finds the call only later leaves the files to the window the later start opened.
class SessionBusHandover : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.muqing.player.Files")
public:
    static constexpr int AnswerTimeoutMs = 2000;

    // Publishes the object and tries to take the name; whether this process now owns it.
    bool claimName();
    // Hands the names to the player that owns the name; whether it answered in time.
    bool handOver(const std::vector<std::string>& names) const;
    // What this player does with the names another start hands over (until set, nothing).
    void setReceiver(std::function<void(const std::vector<std::string>&)> receiver)
    {
        m_receiver = std::move(receiver);
    }

public Q_SLOTS:
    Q_SCRIPTABLE void Open(const QByteArrayList& names, qint64 deadline);

private:
    std::function<void(const std::vector<std::string>&)> m_receiver;
};
