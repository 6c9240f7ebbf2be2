#pragma once

#include <QObject>

class MprisPlayer;
class PlayerApp;

// The player on the session bus as an MPRIS media player, for the desktop's media panel and media keys:
// org.mpris.MediaPlayer2.muqing_player, or a name of that form for each instance after the first. Without
// a session bus it does nothing.
class MprisService : public QObject
{
    Q_OBJECT
public:
    explicit MprisService(PlayerApp& app, QObject* parent = nullptr);
    ~MprisService() override;

    // Takes the bus name and offers the interfaces; false without a session bus.
    bool start();

private:
    PlayerApp& m_app;
    MprisPlayer* m_player = nullptr;
    QString m_busName;
};
