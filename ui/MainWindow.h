#pragma once

#include <QMainWindow>

class BackgroundArea;
class FileDialog;
class IntervalTimer;
class ListBox;
class QAction;
class QLabel;
class QPushButton;
class Slider;
class TrayIcon;

// The player's one window as it exists before any handler runs: geometry, picture, icon, menus and
// controls. It knows no handler; the event table connects them.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int OuterWidth = 316;
    static constexpr int OuterHeight = 403;

    explicit MainWindow(QWidget* parent = nullptr);

    // 按钮1 .. 按钮7 by caption.
    QPushButton* exitButton() const { return m_exitButton; }         // 按钮1 "退出"
    QPushButton* playButton() const { return m_playButton; }         // 按钮2 "播放"
    QPushButton* openButton() const { return m_openButton; }         // 按钮3 "打开"
    QPushButton* stopButton() const { return m_stopButton; }         // 按钮4 "停止"
    QPushButton* trayButton() const { return m_trayButton; }         // 按钮5 "托盘图标"
    QPushButton* deleteButton() const { return m_deleteButton; }     // 按钮6 "删除"
    QPushButton* clearButton() const { return m_clearButton; }       // 按钮7 "清除列表"
    Slider* positionSlider() const { return m_positionSlider; }      // 滑块条1
    ListBox* playlistBox() const { return m_playlistBox; }           // 列表框1
    QLabel* creditLabel() const { return m_creditLabel; }            // 标签1
    FileDialog* fileDialog() const { return m_fileDialog; }          // 通用对话框1
    IntervalTimer* progressTimer() const { return m_progressTimer; } // 时钟1
    TrayIcon* trayIcon() const { return m_trayIcon; }

    QAction* openAction() const { return m_openAction; }
    QAction* exitAction() const { return m_exitAction; }
    QAction* authorAction() const { return m_authorAction; }
    QAction* helpAction() const { return m_helpAction; }

    // Sizes the window so that its frame, title bar and menu bar included, measures width x height,
    // and keeps it so once the window manager has drawn its frame.
    void setOuterSize(int width, int height);

signals:
    void closed();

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
    Slider* m_positionSlider = nullptr;
    ListBox* m_playlistBox = nullptr;
    QLabel* m_creditLabel = nullptr;
    FileDialog* m_fileDialog = nullptr;
    IntervalTimer* m_progressTimer = nullptr;
    TrayIcon* m_trayIcon = nullptr;
    QAction* m_openAction = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_authorAction = nullptr;
    QAction* m_helpAction = nullptr;
    QSize m_outerSize{OuterWidth, OuterHeight};
    bool m_placed = false;
};
