#pragma once

#include "platform/PlayerWindow.h"
#include "ui/qt/desktop/QtTrayIcon.h"
#include "ui/qt/window/QtFileDialog.h"
#include "ui/qt/window/QtIntervalTimer.h"
#include "ui/qt/window/QtListBox.h"
#include "ui/qt/window/QtMessageBox.h"
#include "ui/qt/window/QtSlider.h"

#include <QIcon>
#include <QMainWindow>

class QAction;
class QLabel;
class QPushButton;

// The player's one window as it exists before any handler runs: geometry, picture, icon, menus and
// controls. It knows no handler: it raises its events, and the event table connects them.
class MainWindow : public QMainWindow, public PlayerWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // The player's icon, the window's and its dialogs'.
    static QIcon programIcon();

    // 按钮1 .. 按钮7 by caption.
    QPushButton* exitButton() const { return m_exitButton; }     // 按钮1 "退出"
    QPushButton* playButton() const { return m_playButton; }     // 按钮2 "播放"
    QPushButton* openButton() const { return m_openButton; }     // 按钮3 "打开"
    QPushButton* stopButton() const { return m_stopButton; }     // 按钮4 "停止"
    QPushButton* trayButton() const { return m_trayButton; }     // 按钮5 "托盘图标"
    QPushButton* deleteButton() const { return m_deleteButton; } // 按钮6 "删除"
    QPushButton* clearButton() const { return m_clearButton; }   // 按钮7 "清除列表"
    QLabel* creditLabel() const { return m_creditLabel; }        // 标签1

    QAction* openAction() const { return m_openAction; }
    QAction* exitAction() const { return m_exitAction; }
    QAction* authorAction() const { return m_authorAction; }
    QAction* helpAction() const { return m_helpAction; }

    QtListBox& playlistBox() override { return *m_playlistBox; }
    QtSlider& positionSlider() override { return *m_positionSlider; }
    QtIntervalTimer& progressTimer() override { return *m_progressTimer; }
    QtFileDialog& fileDialog() override { return *m_fileDialog; }
    QtTrayIcon& trayIcon() override { return *m_trayIcon; }
    QtMessageBox& messageBox() override { return m_messageBox; }

    void switchOnVisualStyle() override;
    // Keeps the size once the window manager has drawn its frame, which Qt learns only then.
    void setOuterSize(int width, int height) override;
    std::vector<unsigned char> iconData() const override;
    bool isWindowShown() const override { return isVisible(); }
    void setWindowShown(bool shown) override;
    void minimizeWindow() override { showMinimized(); }
    void closeWindow() override { close(); }
    void postToWindowThread(std::function<void()> task) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void createMenus();
    void createControls(QWidget* area);
    void fitOuterSize();
    void centreOnScreen();

    QPushButton* m_exitButton = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_trayButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QtSlider* m_positionSlider = nullptr;
    QtListBox* m_playlistBox = nullptr;
    QLabel* m_creditLabel = nullptr;
    QtFileDialog* m_fileDialog = nullptr;
    QtIntervalTimer* m_progressTimer = nullptr;
    QtTrayIcon* m_trayIcon = nullptr;
    QtMessageBox m_messageBox{this};
    QAction* m_openAction = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_authorAction = nullptr;
    QAction* m_helpAction = nullptr;
    QSize m_outerSize{OuterWidth, OuterHeight};
    bool m_placed = false;
};
