#pragma once

#include "platform/FileDialog.h"
#include "platform/IntervalTimer.h"
#include "platform/ListBox.h"
#include "platform/MessageBox.h"
#include "platform/PlayerWindow.h"
#include "platform/Slider.h"
#include "platform/TrayIcon.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Controls that keep the rules every shell's controls keep: what the program writes raises no event, and
// the user's actions, which a test performs through the user* members, raise their event once.

class FakeListBox : public ListBox
{
public:
    void appendItem(const std::string& text) override { items.push_back(text); }
    void removeAllItems() override
    {
        items.clear();
        selected = -1;
    }
    void selectIndex(int index) override { selected = index >= 0 && index < itemCount() ? index : -1; }
    int selection() const override { return selected; }
    int itemCount() const override { return int(items.size()); }

    // A left click on item `row`, also on the one already selected.
    void userClick(int row)
    {
        selectIndex(row);
        selectedByUser.raise();
    }

    std::vector<std::string> items;
    int selected = -1;
};

class FakeSlider : public Slider
{
public:
    int position() const override { return m_position; }
    void setPosition(int position) override { m_position = std::clamp(position, MinimumPosition, m_maximum); }
    int maximumPosition() const override { return m_maximum; }
    void setMaximumPosition(int maximum) override
    {
        m_maximum = std::max(MinimumPosition, maximum);
        m_position = std::min(m_position, m_maximum);
    }
    void enable() override { enabled = true; }
    void disable() override { enabled = false; }

    // The user puts the thumb at `position` (a key, a page click or a drag, all alike here).
    void userMoveTo(int position)
    {
        setPosition(position);
        positionChangedByUser.raise();
    }

    bool enabled = true;

private:
    int m_position = 1;
    int m_maximum = 10;
};

class FakeIntervalTimer : public IntervalTimer
{
public:
    int interval() const override { return m_interval; }
    void setInterval(int milliseconds) override
    {
        m_interval = std::max(0, milliseconds);
        if (m_interval != 0)
            ++starts; // a running timer starts its count afresh
    }

    // One period has passed: a running timer ticks.
    void elapse()
    {
        if (m_interval != 0)
            tick.raise();
    }

    int starts = 0;

private:
    int m_interval = 0;
};

class FakeFileDialog : public FileDialog
{
public:
    std::string filter() const override { return m_filter; }
    void setFilter(const std::string& filter) override { m_filter = filter; }
    void showAndWait() override
    {
        ++showings;
        m_fileNames = std::exchange(nextChoices, {});
        if (!nextChoice.empty())
            m_fileNames = {std::exchange(nextChoice, {})};
    }
    std::vector<std::string> fileNames() const override { return m_fileNames; }

    // What the user picks at the next showing: one path, or several at once; neither: the user cancels.
    std::string nextChoice;
    std::vector<std::string> nextChoices;
    int showings = 0;

private:
    std::string m_filter;
    std::vector<std::string> m_fileNames;
};

class FakeMessageBox : public MessageBox
{
public:
    void show(const std::string& text, const std::string& title) override { shown.push_back({text, title}); }

    std::vector<std::pair<std::string, std::string>> shown; // text and title of each box
};

class FakeTrayIcon : public TrayIcon
{
public:
    bool isAvailable() const override { return available; }
    bool set(const std::vector<unsigned char>& iconData, const std::string& tip) override
    {
        ++sets;
        icon = iconData;
        this->tip = tip;
        return takesIcon;
    }

    bool available = true;
    bool takesIcon = true; // false: the notification area refuses the icon
    int sets = 0;
    std::vector<unsigned char> icon;
    std::string tip;
};

class FakeWindow : public PlayerWindow
{
public:
    FakeListBox& playlistBox() override { return list; }
    FakeSlider& positionSlider() override { return slider; }
    FakeIntervalTimer& progressTimer() override { return timer; }
    FakeFileDialog& fileDialog() override { return dialog; }
    FakeTrayIcon& trayIcon() override { return tray; }
    FakeMessageBox& messageBox() override { return box; }

    void switchOnVisualStyle() override { styled = true; }
    void setOuterSize(int width, int height) override { outerSize = {width, height}; }
    std::vector<unsigned char> iconData() const override { return icon; }
    bool isWindowShown() const override { return shown; }
    void setWindowShown(bool shown) override
    {
        this->shown = shown;
        if (shown)
            minimized = false;
    }
    void minimizeWindow() override
    {
        shown = true;
        minimized = true;
    }
    void closeWindow() override { closed = true; }
    void postToWindowThread(std::function<void()> task) override
    {
        const std::lock_guard<std::mutex> lock(m_postedMutex);
        m_posted.push_back(std::move(task));
        m_postedChanged.notify_all();
    }

    // The message loop: runs the tasks posted so far, waiting up to `wait` for the first; how many ran.
    int runPosted(std::chrono::milliseconds wait = std::chrono::milliseconds(0))
    {
        std::deque<std::function<void()>> tasks;
        {
            std::unique_lock<std::mutex> lock(m_postedMutex);
            m_postedChanged.wait_for(lock, wait, [this] { return !m_posted.empty(); });
            tasks.swap(m_posted);
        }
        for (const std::function<void()>& task : tasks)
            task();
        return int(tasks.size());
    }

    FakeListBox list;
    FakeSlider slider;
    FakeIntervalTimer timer;
    FakeFileDialog dialog;
    FakeTrayIcon tray;
    FakeMessageBox box;
    bool styled = false;
    std::pair<int, int> outerSize{0, 0};
    std::vector<unsigned char> icon{0, 0, 1, 0, 12, 0}; // the head of an ICO file of 12 images
    bool shown = true;
    bool minimized = false;
    bool closed = false;

private:
    std::mutex m_postedMutex;
    std::condition_variable m_postedChanged;
    std::deque<std::function<void()>> m_posted;
};
