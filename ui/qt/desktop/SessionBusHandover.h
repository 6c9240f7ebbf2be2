#pragma once

#include <QByteArrayList>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

// The second start over the session bus. The first player of this user's session owns the bus name
// io.github.muqing.player and answers Open(aay names, x deadline) -> b on /io/github/muqing/player: the
// names' bytes, handed to the receiver, which queues them and answers at once whether it took them. A later
// start with files calls it and ends when they were taken; otherwise (no bus, no player, "refused", or no
// answer at all) it goes on to a window of its own. The call carries its deadline, two seconds after it was
// made (milliseconds of the monotonic clock, which all processes share): a player that finds the call only
// later refuses it. The caller waits for the answer a second past the deadline, so that a "taken" given in
// time always reaches it: whatever the timing, exactly one of the two players opens the files.
class SessionBusHandover : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.muqing.player.Files")
public:
    static constexpr int AnswerTimeoutMs = 2000;
    static constexpr int AnswerGraceMs = 1000;

    // Publishes the object and tries to take the name; whether this process now owns it.
    bool claimName();
    // Hands the names to the player that owns the name; whether it took them.
    bool handOver(const std::vector<std::string>& names) const;
    // What this player does with the names another start hands over, and whether it takes them (until set,
    // every call is refused).
    void setReceiver(std::function<bool(std::vector<std::string>)> receiver)
    {
        m_receiver = std::move(receiver);
    }

public Q_SLOTS:
    Q_SCRIPTABLE bool Open(const QByteArrayList& names, qint64 deadline);

private:
    std::function<bool(std::vector<std::string>)> m_receiver;
};
