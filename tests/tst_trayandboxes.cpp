// The tray handlers and the two boxes of the "帮助" menu, on the offscreen platform (no notification
// area there: the tray icon itself is tried end to end).
#include "PlayerFixture.h"
#include "platform/TrayIcon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

class TrayAndBoxesTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_player = std::make_unique<PlayerFixture>(); }
    void cleanup() { m_player.reset(); }

    void infoBox_data();
    void infoBox();
    void ticksGoOnWhileBoxIsOpen();
    void restoreFromTray_data();
    void restoreFromTray();
    void hideWithoutNotificationAreaMinimises();
    void operationCodes_data();
    void operationCodes();

private:
    std::unique_ptr<PlayerFixture> m_player;
};

void TrayAndBoxesTest::infoBox_data()
{
    QTest::addColumn<QString>("menuItem");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("帮助文件") << "帮助文件"
                              << "帮助"
                              << "暂无帮助信息,由于是我一个人制作，所以制作的不好，希望大家多多支持！";
    QTest::newRow("作者") << "作者"
                          << "作者"
                          << "作者：木青，QQ 00000000";
}

void TrayAndBoxesTest::infoBox()
{
    QFETCH(QString, menuItem);
    QFETCH(QString, title);
    QFETCH(QString, text);

    QAction* action =
        menuItem == "作者" ? m_player->window().authorAction() : m_player->window().helpAction();
    QCOMPARE(action->text(), menuItem);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        seen = true;
        QCOMPARE(box->windowTitle(), title);
        QCOMPARE(box->text(), text);
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->standardButton(box->buttons().first()), QMessageBox::Ok);
        QCOMPARE(box->parentWidget(), &m_player->window());
        box->buttons().first()->click();
    });
    action->trigger();
    QVERIFY(seen);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(m_player->media.takeCalls(), QStringList());
}

void TrayAndBoxesTest::ticksGoOnWhileBoxIsOpen()
{
    m_player->addThroughDialog(m_player->file("a.mp3"));
    m_player->media.m_length = 100;
    m_player->clickItem(0);
    QCOMPARE(m_player->slider().position(), 1);
    QTimer::singleShot(0, [&] {
        // The real one-second timer, not a direct call: the box's own event loop must deliver it.
        QTRY_COMPARE_WITH_TIMEOUT(m_player->slider().position(), 2, 5000);
        QApplication::activeModalWidget()->close();
    });
    m_player->window().helpAction()->trigger();
    QVERIFY(m_player->slider().position() >= 2);
}

void TrayAndBoxesTest::restoreFromTray_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("visibleAfter");

    QTest::newRow("hidden, left click (2)") << true << 2 << true;
    QTest::newRow("hidden, right click (1)") << true << 1 << false;
    QTest::newRow("hidden, double click (3)") << true << 3 << false;
    QTest::newRow("hidden, middle click (4)") << true << 4 << false;
    QTest::newRow("hidden, unknown (0)") << true << 0 << false;
    QTest::newRow("shown, left click (2)") << false << 2 << true;
}

void TrayAndBoxesTest::restoreFromTray()
{
    QFETCH(bool, hidden);
    QFETCH(int, code);
    QFETCH(bool, visibleAfter);

    MainWindow& window = m_player->window();
    const QRect geometry = window.geometry();
    if (hidden)
        window.hide();
    emit window.trayIcon()->operation(code); // as the tray icon reports a mouse action
    QCOMPARE(window.isVisible(), visibleAfter);
    QCOMPARE(window.geometry(), geometry);
    QVERIFY(!window.isMinimized());
}

void TrayAndBoxesTest::hideWithoutNotificationAreaMinimises()
{
    QVERIFY(!TrayIcon::isAvailable());
    MainWindow& window = m_player->window();
    QTest::mouseClick(window.trayButton(), Qt::LeftButton);
    QVERIFY(window.isVisible());
    QVERIFY(window.isMinimized());
    QVERIFY(!window.trayIcon()->isShown());
}

void TrayAndBoxesTest::operationCodes_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("code");
    QTest::newRow("left click") << int(QSystemTrayIcon::Trigger) << 2;
    QTest::newRow("right click") << int(QSystemTrayIcon::Context) << 1;
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << 3;
    QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << 4;
    QTest::newRow("unknown") << int(QSystemTrayIcon::Unknown) << 0;
}

void TrayAndBoxesTest::operationCodes()
{
    QFETCH(int, reason);
    QFETCH(int, code);
    QCOMPARE(TrayIcon::operationCode(QSystemTrayIcon::ActivationReason(reason)), code);
}

QTEST_MAIN(TrayAndBoxesTest)
#include "tst_trayandboxes.moc"
