// The window as the user first meets it: every control where it belongs, the menus, the set-up after
// creation, the keys that must do nothing, and the ways out of the program.
#include "app/PlayerApp.h"
#include "core/FakeMediaPlayer.h"
#include "playlist/PlaylistStore.h"
#include "ui/qt/window/MainWindow.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

// Each test function, and each data row of a data-driven one, runs on a fresh fixture built by
// init and torn down by cleanup, so no test sees another's playlist, media calls or window state.
class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    // PlayerApp is handed references to the window, store and fake media player, so those three
    // must exist before it; waiting until the window is exposed makes the later visibility,
    // geometry and focus checks meaningful.
    void init()
    {
        m_store = std::make_unique<PlaylistStore>();
        m_media = std::make_unique<FakeMediaPlayer>();
        m_window = std::make_unique<MainWindow>();
        m_player = std::make_unique<PlayerApp>(*m_window, *m_store, *m_media);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup()
    {
        // Teardown runs in reverse order of creation: PlayerApp goes first because it was given
        // the other three at construction.
        m_player.reset();
        m_window.reset();
        m_media.reset();
        m_store.reset();
    }

    void controls_data();
    void controls();
    void windowDefinition();
    void menuTree();
    void stateAfterSetUp();
    void menuReachableFromKeyboard();
    void keysDoNothing_data();
    void keysDoNothing();
    void exitEndsEventLoop_data();
    void exitEndsEventLoop();

private:
    std::unique_ptr<PlaylistStore> m_store;
    std::unique_ptr<FakeMediaPlayer> m_media;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<PlayerApp> m_player;
};

// Each row's tag is also the object name looked up in the central widget, and each rect is the
// geometry relative to that widget; the caption is compared only for push buttons and labels.
void MainWindowTest::controls_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("takesFocus");

    QTest::newRow("按钮3") << "QPushButton" << QRect(40, 16, 53, 32) << "打开" << true;
    QTest::newRow("按钮1") << "QPushButton" << QRect(136, 16, 53, 32) << "退出" << true;
    QTest::newRow("按钮5") << "QPushButton" << QRect(232, 32, 48, 40) << "托盘图标" << true;
    QTest::newRow("按钮2") << "QPushButton" << QRect(40, 56, 53, 32) << "播放" << true;
    QTest::newRow("按钮4") << "QPushButton" << QRect(136, 56, 53, 32) << "停止" << true;
    QTest::newRow("滑块条1") << "QtSlider" << QRect(16, 96, 216, 32) << "" << true;
    QTest::newRow("列表框1") << "QtListBox" << QRect(24, 144, 208, 168) << "" << true;
    QTest::newRow("按钮6") << "QPushButton" << QRect(240, 176, 56, 32) << "删除" << true;
    QTest::newRow("按钮7") << "QPushButton" << QRect(240, 246, 56, 40) << "清除列表" << true;
    QTest::newRow("标签1") << "CreditLabel" << QRect(176, 322, 120, 17) << "木青\nQQ 00000000" << false;
}

void MainWindowTest::controls()
{
    QFETCH(QString, className);
    QFETCH(QRect, rect);
    QFETCH(QString, caption);
    QFETCH(bool, takesFocus);

    QWidget* area = m_window->centralWidget();
    // findChild searches the whole tree by name, so the parent check below also requires the
    // control to be a direct child of the central widget.
    auto* control = area->findChild<QWidget*>(QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(control);
    QCOMPARE(control->metaObject()->className(), className);
    QCOMPARE(control->parentWidget(), area);
    QCOMPARE(control->geometry(), rect);
    QVERIFY(control->isVisible());
    // Any focus policy other than Qt::NoFocus counts as taking focus; only the credit label row
    // expects none.
    QCOMPARE(control->focusPolicy() != Qt::NoFocus, takesFocus);
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), caption);
        // A QPushButton reacts to Return only when it is default or auto-default, so these two
        // checks are what keysDoNothing relies on for the focused 打开 and 退出 buttons.
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
    if (auto* label = qobject_cast<QLabel*>(control))
        QCOMPARE(label->text(), caption);
    // No control overlaps another.
    for (QWidget* other : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The expected rect is compared against every other visible sibling; for example 按钮5 spans
        // x 232–279, which lies clear of 按钮4 at x 136–188, while 按钮6 and 按钮7 stay apart because
        // their y ranges are 176–207 and 246–285.
        if (other != control && other->isVisible())
            QVERIFY2(!other->geometry().intersects(rect), qPrintable(other->objectName()));
    }
}

void MainWindowTest::windowDefinition()
{
    MainWindow& window = *m_window;
    QCOMPARE(window.windowTitle(), QStringLiteral("木青播放器V1.1"));
    // Offscreen there is no frame: the whole window is the client area.
    QCOMPARE(window.frameGeometry().size(), QSize(316, 403));
    // Equal minimum and maximum sizes mean the window cannot be resized, which goes together with
    // the missing maximize hint.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(window.windowFlags() & Qt::WindowCloseButtonHint);
    const QRect screen = window.screen()->availableGeometry();
    // The window must be centred on the screen's available area, which excludes panels, and not on
    // the full screen.
    QCOMPARE(window.frameGeometry().center(), screen.center());

    // The icon must offer each of these five sizes; a failure message names the missing width.
    const QList<QSize> sizes = window.windowIcon().availableSizes();
    for (const QSize size : {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(128, 128)})
        QVERIFY2(sizes.contains(size), qPrintable(QString::number(size.width())));

    // The picture fills the client area, unscaled from its top-left corner.
    const QImage background(QStringLiteral(MUQING_FIXTURES "/../../ui/assets/background.jpg"));
    // The picture is larger than the 316×403 window, so an unscaled picture shows only its
    // top-left part, and a pixel at the same coordinates in both images should match.
    QCOMPARE(background.size(), QSize(1024, 768));
    QWidget* area = window.centralWidget();
    const QImage shown = area->grab().toImage();
    const QPoint probe(2, area->height() - 3); // a corner no control covers
    const QColor expected = background.pixelColor(probe);
    const QColor actual = shown.pixelColor(probe);
    // Each colour channel may differ by at most 7 before the test fails; the message prints both
    // colours.
    QVERIFY2(qAbs(expected.red() - actual.red()) < 8 && qAbs(expected.green() - actual.green()) < 8 &&
                 qAbs(expected.blue() - actual.blue()) < 8,
             qPrintable(expected.name() + QLatin1Char(' ') + actual.name()));
}

void MainWindowTest::menuTree()
{
    QStringList tree;
    for (QAction* top : m_window->menuBar()->actions()) {
        tree << top->text();
        // Every top-level entry must own a menu; items are indented by two spaces so that the flat
        // list records the nesting.
        for (QAction* item : top->menu()->actions()) {
            tree << QStringLiteral("  ") + item->text();
            // No item may be disabled, hidden, checkable, a separator or bound to a shortcut.
            QVERIFY(item->isEnabled() && item->isVisible() && !item->isCheckable() && !item->isSeparator());
            QVERIFY(item->shortcut().isEmpty());
        }
    }
    QCOMPARE(tree, (QStringList{"文件", "  打开", "  退出", "帮助", "  作者", "  帮助文件"}));
}

void MainWindowTest::stateAfterSetUp()
{
    MainWindow& window = *m_window;
    QtSlider* slider = &window.positionSlider();
    // Before any track is loaded the slider is disabled, its range runs from 1 to 10 and it sits
    // at 1.
    QVERIFY(!slider->isEnabled());
    QCOMPARE(slider->minimum(), 1);
    QCOMPARE(slider->maximumPosition(), 10);
    QCOMPARE(slider->position(), 1);
    QCOMPARE(slider->pageStep(), 5);
    QCOMPARE(slider->singleStep(), 1);
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    QCOMPARE(window.progressTimer().interval(), 0);
    QCOMPARE(window.playlistBox().itemCount(), 0);
    // A selection of -1 stands for no selected row in an empty list.
    QCOMPARE(window.playlistBox().selection(), -1);
    QCOMPARE(window.fileDialog().filter(), "音频文件(*.mp3)|*.mp3");
    QVERIFY(window.fileDialog().fileName().empty());
    QCOMPARE(m_store->entryCount(), 0);
    QCOMPARE(m_store->trackCounter(), 0);
    QVERIFY(m_media->takeCalls().empty());
}

void MainWindowTest::menuReachableFromKeyboard()
{
    MainWindow& window = *m_window;
    QMenuBar* bar = window.menuBar();
    window.activateWindow();
    window.openButton()->setFocus();
    // Alt on the focused 打开 button gives the menu bar keyboard focus with its first entry, 文件,
    // highlighted.
    QTest::keyClick(window.openButton(), Qt::Key_Alt);
    QVERIFY(bar->activeAction());
    QCOMPARE(bar->activeAction()->text(), QStringLiteral("文件"));
    QTest::keyClick(bar, Qt::Key_Right);
    QCOMPARE(bar->activeAction()->text(), QStringLiteral("帮助"));
    bool seen = false;
    // The lambda runs on a later event-loop turn, once the Down key below has opened the 帮助 menu;
    // it then walks down to 帮助文件.
    QTimer::singleShot(0, [&] {
        QMenu* menu = bar->activeAction()->menu();
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->activeAction()->text(), QStringLiteral("作者")); // opened on its first item
        QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(menu->activeAction()->text(), QStringLiteral("帮助文件"));
        // This timer is queued before Return because the triggered item may open a modal box with
        // its own event loop; the timer fires inside that loop, records whether the box is titled
        // 帮助 and closes it so the test can go on.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* box = qobject_cast<QMessageBox*>(modal);
            seen = box && box->windowTitle() == QStringLiteral("帮助");
            if (modal)
                modal->close();
        });
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::keyClick(bar, Qt::Key_Down);
    // Only the inner lambda sets seen; QTRY_VERIFY keeps the event loop turning so both timers can
    // fire.
    QTRY_VERIFY(seen);
}

void MainWindowTest::keysDoNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("F1") << int(Qt::Key_F1);
}

void MainWindowTest::keysDoNothing()
{
    QFETCH(int, key);
    MainWindow& window = *m_window;
    for (QWidget* target :
         {static_cast<QWidget*>(window.openButton()), static_cast<QWidget*>(window.exitButton()),
          static_cast<QWidget*>(&window.playlistBox())}) {
        // Each key is pressed on three focus targets in turn; the key must not close the window,
        // open a modal box or move the focus away.
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key));
        // The short wait lets any queued reaction to the key run before the checks.
        QTest::qWait(10);
        QVERIFY(window.isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(target->hasFocus(), true);
    }
    // After all three presses the media player has received no command and the playlist is still
    // empty.
    QVERIFY(m_media->takeCalls().empty());
    QCOMPARE(m_store->entryCount(), 0);
}

void MainWindowTest::exitEndsEventLoop_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("button 退出") << "button";
    QTest::newRow("menu 文件/退出") << "menu";
    QTest::newRow("close box") << "close";
}

void MainWindowTest::exitEndsEventLoop()
{
    QFETCH(QString, path);
    MainWindow& window = *m_window;
    // With the window as context, the exit starts only once exec() below runs the event loop, so
    // the exit is tested from inside a running loop.
    QTimer::singleShot(0, &window, [&] {
        if (path == "button")
            QTest::mouseClick(window.exitButton(), Qt::LeftButton);
        else if (path == "menu")
            window.exitAction()->trigger();
        else
            window.close();
    });
    // Anything that keeps the loop alive past the exit is a hang: give up after a few seconds.
    QTimer watchdog;
    bool timedOut = false;
    // If the loop is still running after 5000 ms, the watchdog ends it with code 7, turning a hang
    // into a failure on timedOut and on the return code.
    connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(7);
    });
    watchdog.start(5000);
    const int rc = QCoreApplication::exec();
    QVERIFY(!timedOut);
    // A return code of 0 shows that the application's own exit path ended the loop, not the
    // watchdog.
    QCOMPARE(rc, 0);
    QVERIFY(!window.isVisible());
    QVERIFY(m_media->takeCalls().empty()); // exit gives the media player no command
}

// QTEST_MAIN builds a QApplication, which the widgets under test require.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
