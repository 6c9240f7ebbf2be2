#pragma once

class PlayerApp;
class QWidget;

// The keyboard's media keys while the player's window has the keyboard. A desktop that routes the media
// keys itself (GNOME's and KDE's media key services) takes them before any window does and sends them
// to the player over MPRIS instead; either way one press is one command.
class MediaKeyShortcuts
{
public:
    static void install(QWidget& window, PlayerApp& app);
};
