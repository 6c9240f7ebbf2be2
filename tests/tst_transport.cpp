// Playback through the Qt shell's widgets with a recording media player: the user's clicks and keys on the
// list and on the slider reach the transport, and a tick during a drag leaves the thumb to the user. The
// transport's rules themselves are tested on the core.
#include "PlayerFixture.h"

#include "SliderGeometry.h"

class TransportTest : public QObject
{
    Q_OBJECT
private slots:
    // A fresh fixture for each data row, so no list, timer or recorded calls carry over between
    // rows.
    void init() { m_player = std::make_unique<PlayerFixture>(); }
    void cleanup() { m_player.reset(); }

    void userSelection_data();
    void userSelection();
    void seekByUser_data();
    void seekByUser();

private:
    QString path(const QString& name) { return m_player->musicDir.filePath(name); }
    void addTracks(const QStringList& names)
    {
        for (const QString& name : names)
            m_player->addThroughDialog(m_player->file(name));
    }
    // Plays item `row` by the user's click on it, with the media player reporting `length` seconds.
    void startTrack(int row, int length)
    {
        m_player->media.m_length = length;
        m_player->clickItem(row);
        // Drops the calls made while starting the track, so later comparisons see only what the
        // action under test produced.
        m_player->takeCalls();
    }
    // The exact two calls, in this order, that loading a track records on the media player.
    QStringList loadCalls(const QString& name) { return {"open " + path(name), "play -1"}; }

    std::unique_ptr<PlayerFixture> m_player;
};

void TransportTest::userSelection_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("loaded");

    QTest::newRow("click an item") << "click 2"
                                   << "c.mp3";
    // Clicking the row that is already selected still reloads it from the start rather than being
    // ignored.
    QTest::newRow("click the item already selected: starts over") << "click 0"
                                                                  << "a.mp3";
    QTest::newRow("arrow key moves the selection") << "down"
                                                   << "b.mp3";
    // With a.mp3 selected at row 0 and then deleted, b.mp3 moves up to row 0, so clicking row 0
    // loads b.mp3.
    QTest::newRow("click the item selected after a deletion") << "delete, click 0"
                                                              << "b.mp3";
    QTest::newRow("right click another item: nothing") << "right 2"
                                                       << "";
}

void TransportTest::userSelection()
{
    QFETCH(QString, action);
    QFETCH(QString, loaded);
    addTracks({"a.mp3", "b.mp3", "c.mp3"});
    startTrack(0, 30);
    // One tick moves the slider from 1 to 2; the empty-load branch checks for 2 to show that
    // nothing restarted the track.
    m_player->timer().tick.raise();

    // Any newly loaded track reports 30 seconds again, independent of what startTrack set.
    m_player->media.m_length = 30;
    if (action == "down") {
        m_player->list().setFocus();
        QTest::keyClick(&m_player->list(), Qt::Key_Down);
    } else if (action.startsWith("delete")) {
        QTest::mouseClick(m_player->window().deleteButton(), Qt::LeftButton);
        QCOMPARE(m_player->takeCalls(), QStringList()); // the deletion plays nothing
        m_player->clickItem(0);
    } else if (action.startsWith("right")) {
        // A right click on row 2 must neither load a track nor move the selection off row 0.
        m_player->clickItem(action.section(' ', 1).toInt(), Qt::RightButton);
    } else {
        m_player->clickItem(action.section(' ', 1).toInt());
    }
    if (loaded.isEmpty()) {
        QCOMPARE(m_player->takeCalls(), QStringList());
        QCOMPARE(m_player->list().selection(), 0);
        QCOMPARE(m_player->slider().position(), 2);
        return;
    }
    QCOMPARE(m_player->takeCalls(), loadCalls(loaded));
    // A freshly loaded track puts the slider back at 1.
    QCOMPARE(m_player->slider().position(), 1);
}

void TransportTest::seekByUser_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("seconds");

    // Each row's expected seconds start from 11 after ten ticks: right arrow gives 12, left gives
    // 10, a click near the right end steps a page to 16, Home goes to the minimum 1, and dragging
    // past the end gives the length 100.
    QTest::newRow("arrow right") << "right" << 12;
    QTest::newRow("arrow left") << "left" << 10;
    QTest::newRow("page-step click") << "page" << 16;
    QTest::newRow("home key: the minimum") << "home" << 1;
    QTest::newRow("drag to the end") << "drag" << 100;
}

void TransportTest::seekByUser()
{
    QFETCH(QString, action);
    QFETCH(int, seconds);
    addTracks({"a.mp3"});
    startTrack(0, 100);
    for (int i = 0; i < 10; ++i)
        m_player->timer().tick.raise();
    // The track starts at 1 and each of the ten ticks adds one, giving 11.
    QCOMPARE(m_player->slider().position(), 11);

    QtSlider& slider = m_player->slider();
    slider.setFocus();
    if (action == "right")
        QTest::keyClick(&slider, Qt::Key_Right);
    else if (action == "left")
        QTest::keyClick(&slider, Qt::Key_Left);
    else if (action == "home")
        QTest::keyClick(&slider, Qt::Key_Home);
    else if (action == "page")
        QTest::mouseClick(&slider, Qt::LeftButton, {},
                          QPoint(slider.width() - 3, sliderHandleRect(slider).center().y()));
    else {
        const QPoint grab = sliderHandleRect(slider).center();
        QTest::mousePress(&slider, Qt::LeftButton, {}, grab);
        // The thumb is still held here, so the slider is in the middle of a drag when the tick is
        // raised.
        QTest::mouseMove(&slider, QPoint(slider.width() / 2, grab.y()));
        // A tick while the thumb is held counts on but does not seek.
        m_player->timer().tick.raise();
        QCOMPARE(m_player->takeCalls(), QStringList());
        // Moving and releasing 20 pixels beyond the right edge clamps the thumb to the maximum,
        // the track length of 100.
        QTest::mouseMove(&slider, QPoint(slider.width() + 20, grab.y()));
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(slider.width() + 20, grab.y()));
    }
    // A seek is recorded as a single play call in milliseconds, for example 12 seconds as "play
    // 12000".
    QCOMPARE(m_player->takeCalls(), QStringList{QStringLiteral("play %1").arg(seconds * 1000)});
    QCOMPARE(slider.position(), seconds);
    // The one-second tick interval is unchanged after the seek.
    QCOMPARE(m_player->timer().interval(), 1000);

    // At 100 the track has reached its end, so the follow-up tick is checked only for earlier
    // positions.
    if (seconds < 100) {
        // The ticks count on from where the user put the slider.
        m_player->timer().tick.raise();
        QCOMPARE(slider.position(), seconds + 1);
        QCOMPARE(m_player->takeCalls(), QStringList());
    }
}

QTEST_MAIN(TransportTest)
#include "tst_transport.moc"
