#pragma once

#include "platform/Event.h"

#include <functional>
#include <vector>

class FileDialog;
class IntervalTimer;
class ListBox;
class MessageBox;
class Slider;
class TrayIcon;

// What the handlers see of the player's one window: its controls, what can be done to the window itself,
// and the clicks and menu picks it reports. Each shell implements it with a window of its toolkit; the
// window's close box ends the program there, as closeWindow() does.
class PlayerWindow
{
public:
    static constexpr int OuterWidth = 316;
    static constexpr int OuterHeight = 403;

    virtual ~PlayerWindow() = default;

    virtual ListBox& playlistBox() = 0;         // 列表框1
    virtual Slider& positionSlider() = 0;       // 滑块条1
    virtual IntervalTimer& progressTimer() = 0; // 时钟1
    virtual FileDialog& fileDialog() = 0;       // 通用对话框1
    virtual TrayIcon& trayIcon() = 0;
    virtual MessageBox& messageBox() = 0;

    // Draws the window and its controls in the desktop's current visual style.
    virtual void switchOnVisualStyle() = 0;
    // Sizes the window so that it measures width x height over its whole frame.
    virtual void setOuterSize(int width, int height) = 0;
    // The window's icon as the bytes of an ICO file.
    virtual std::vector<unsigned char> iconData() const = 0;
    virtual bool isWindowShown() const = 0;
    // Hides the window, or brings it back in front of the others (restored if it was minimised).
    virtual void setWindowShown(bool shown) = 0;
    // Minimises the window; a hidden one comes back minimised.
    virtual void minimizeWindow() = 0;
    // Destroys the window, which ends the program's message loop.
    virtual void closeWindow() = 0;
    // Runs task soon on the window's thread, from its message loop; may be called from any thread. A task
    // still waiting when the window is destroyed does not run.
    virtual void postToWindowThread(std::function<void()> task) = 0;

    Event<> exitButtonClicked;   // 按钮1 "退出"
    Event<> playButtonClicked;   // 按钮2 "播放"
    Event<> openButtonClicked;   // 按钮3 "打开"
    Event<> stopButtonClicked;   // 按钮4 "停止"
    Event<> trayButtonClicked;   // 按钮5 "托盘图标"
    Event<> deleteButtonClicked; // 按钮6 "删除"
    Event<> clearButtonClicked;  // 按钮7 "清除列表"
    Event<> openMenuPicked;      // 文件 / 打开
    Event<> exitMenuPicked;      // 文件 / 退出
    Event<> authorMenuPicked;    // 帮助 / 作者
    Event<> helpMenuPicked;      // 帮助 / 帮助文件
};
