// The tray and the two boxes of the "帮助" menu through the Qt shell, on the offscreen platform (no
// notification area there: the tray icon itself is tried end to end). What the handlers do is tested on
// the core; here, what the Qt window, box and tray icon make of it.
#include "PlayerFixture.h"
#include "ui/qt/desktop/QtTrayIconStatusNotifier.h"
#include "ui/qt/window/IcoFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImageReader>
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
    void trayIconHasEveryImageOfTheWindowIcon();
    void operationCodes_data();
    void operationCodes();
    void statusNotifierPixmapsAreArgbInNetworkOrder();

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
    // What the box shows is read inside its event loop and checked after it has closed: a failed check
    // must not leave a modal box open.
    struct Seen
    {
        bool box = false;
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::Critical;
        QList<QMessageBox::StandardButton> buttons;
        QWidget* owner = nullptr;
    } seen;
    QTimer::singleShot(0, [&seen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen = {true, box->windowTitle(), box->text(), box->icon(), {}, box->parentWidget()};
            for (QAbstractButton* button : box->buttons())
                seen.buttons << box->standardButton(button);
        }
        if (modal)
            modal->close();
    });
    action->trigger();
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(seen.box);
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    QCOMPARE(seen.owner, &m_player->window());
}

void TrayAndBoxesTest::ticksGoOnWhileBoxIsOpen()
{
    m_player->addThroughDialog(m_player->file("a.mp3"));
    m_player->media.m_length = 100;
    m_player->clickItem(0);
    QCOMPARE(m_player->slider().position(), 1);
    int positionInBox = 0;
    QTimer::singleShot(0, [&] {
        // The real one-second timer, not a direct call: the box's own event loop must deliver it.
        (void)QTest::qWaitFor([&] { return m_player->slider().position() >= 2; }, 5000);
        positionInBox = m_player->slider().position();
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    m_player->window().helpAction()->trigger();
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(positionInBox, 2);
}

void TrayAndBoxesTest::restoreFromTray_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("visibleAfter");

    QTest::newRow("hidden, left click (2)") << true << 2 << true;
    QTest::newRow("hidden, right click (1)") << true << 1 << false;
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
    window.trayIcon().operation.raise(code); // as the tray icon reports a mouse action
    QCOMPARE(window.isVisible(), visibleAfter);
    QCOMPARE(window.geometry(), geometry);
    QVERIFY(!window.isMinimized());
}

void TrayAndBoxesTest::hideWithoutNotificationAreaMinimises()
{
    MainWindow& window = m_player->window();
    QVERIFY(!window.trayIcon().isAvailable());
    QTest::mouseClick(window.trayButton(), Qt::LeftButton);
    QVERIFY(window.isVisible());
    QVERIFY(window.isMinimized());
    QVERIFY(!window.trayIcon().isShown());

    // Brought back from the taskbar as any minimised window.
    window.setWindowShown(true);
    QVERIFY(!window.isMinimized());
}

// Pixels neither opaque nor clear: only a 32-bit icon image has them.
static int blendedPixels(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    int blended = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            blended += qAlpha(image.pixel(x, y)) > 0 && qAlpha(image.pixel(x, y)) < 255;
    }
    return blended;
}

void TrayAndBoxesTest::trayIconHasEveryImageOfTheWindowIcon()
{
    const std::vector<unsigned char> data = m_player->window().iconData();
    QVERIFY(data.size() > 6);
    const QIcon icon = IcoFile::toIcon(data);
    QList<QSize> sizes = icon.availableSizes();
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    QCOMPARE(sizes, (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {128, 128}}));
    // Of each size the 32-bit image, whose edges blend: the 4- and 8-bit ones have only opaque or clear pixels.
    for (const QSize size : sizes) {
        QVERIFY2(blendedPixels(icon.pixmap(size).toImage()) > 0, qPrintable(QString::number(size.width())));
    }
    // Pixel for pixel what Qt's own ICO reader makes of the same images.
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImageReader reader(&buffer, "ico");
    int compared = 0;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage expected = reader.read().convertToFormat(QImage::Format_ARGB32);
        if (blendedPixels(expected) == 0)
            continue; // a 4- or 8-bit image, drawn with fewer colours
        QCOMPARE(icon.pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32), expected);
        ++compared;
    }
    QCOMPARE(compared, 5);
    // Not an icon, or a directory that promises more images than the bytes hold: nothing, and no crash.
    QVERIFY(IcoFile::toIcon(std::vector<unsigned char>{'n', 'o', 't'}).isNull());
    QVERIFY(IcoFile::toIcon(std::vector<unsigned char>{}).isNull());
    const std::vector<unsigned char> directoryOnly(data.begin(), data.begin() + 6 + 16 * 12);
    QVERIFY(IcoFile::toIcon(directoryOnly).availableSizes().isEmpty());
    std::vector<unsigned char> bogusCount(data.begin(), data.begin() + 6 + 16);
    bogusCount[4] = 0xff;
    bogusCount[5] = 0xff;
    QVERIFY(IcoFile::toIcon(bogusCount).availableSizes().isEmpty());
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
    QCOMPARE(QtTrayIcon::operationCode(QSystemTrayIcon::ActivationReason(reason)), code);
}

void TrayAndBoxesTest::statusNotifierPixmapsAreArgbInNetworkOrder()
{
    // A StatusNotifier host reads each pixel as the bytes A, R, G, B, whatever the machine's byte order.
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0xff, 0x00, 0x00, 0xff));
    image.setPixel(1, 0, qRgba(0x10, 0x20, 0x30, 0x80));
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image));
    const StatusNotifierPixmaps pixmaps = QtTrayIconStatusNotifier::pixmaps(icon);
    QCOMPARE(pixmaps.size(), 1);
    QCOMPARE(pixmaps[0].width, 2);
    QCOMPARE(pixmaps[0].height, 1);
    QCOMPARE(pixmaps[0].argb, QByteArray::fromHex("ffff0000" "80102030"));
    // Every image of the window's icon goes to the host, each at its own size.
    const QIcon windowIcon = IcoFile::toIcon(m_player->window().iconData());
    QCOMPARE(QtTrayIconStatusNotifier::pixmaps(windowIcon).size(), windowIcon.availableSizes().size());
}

QTEST_MAIN(TrayAndBoxesTest)
#include "tst_trayandboxes.moc"
