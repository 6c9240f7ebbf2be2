#pragma once

#include "FakeMediaPlayer.h"
#include "FakeWindow.h"
#include "app/PlayerApp.h"
#include "playlist/PlaylistStore.h"

#include <string>
#include <vector>

// The whole core on fake controls and a recording media player, driven as the user drives the window.
struct CorePlayer
{
    PlaylistStore store;
    FakeMediaPlayer media;
    FakeWindow window;
    PlayerApp app{window, store, media};
    CorePlayer()
    {
        app.desktopFiles().lookedUp.connect([this](const TrackFiles& files) { reported.push_back(files); });
    }

    FakeListBox& list() { return window.list; }
    FakeSlider& slider() { return window.slider; }
    FakeIntervalTimer& timer() { return window.timer; }

    // "打开", and the user picks path in the dialog (an empty path cancels it).
    void addThroughDialog(const std::string& path)
    {
        window.dialog.nextChoice = path;
        window.openButtonClicked.raise();
    }
    void addTracks(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            addThroughDialog("/music/" + name);
    }
    // The user clicks item `row` while the media player reports `length` seconds; the calls are dropped.
    void startTrack(int row, int length)
    {
        media.m_length = length;
        list().userClick(row);
        media.takeCalls();
    }
    void tick() { timer().elapse(); }
    // Runs the window's message loop until every command of files from the desktop has appended its files
    // (or 10 s have passed); what those commands skipped or left out is in `reported`.
    void settle()
    {
        for (int waited = 0; app.desktopFiles().lookingUp() > 0 && waited < 1000; ++waited)
            window.runPosted(std::chrono::milliseconds(10));
    }
    std::vector<TrackFiles> reported;

    // The store and the list agree: both arrays and the list hold N, the counter is N, and item i shows
    // entry i + 1's name in one of the two forms.
    bool invariantsHold() const
    {
        const int n = store.entryCount();
        if (int(store.trackFolders().size()) != n || window.list.itemCount() != n ||
            store.trackCounter() != n)
            return false;
        for (int i = 0; i < n; ++i) {
            const std::string number = std::to_string(i + 1);
            const std::string& text = window.list.items[size_t(i)];
            const std::string& name = store.trackNames()[size_t(i)];
            if (text != number + "." + name && text != number + ". " + name)
                return false;
        }
        return true;
    }
};

using Calls = std::vector<std::string>;

inline Calls loadCalls(const std::string& name)
{
    return {"open /music/" + name, "play -1"};
}
