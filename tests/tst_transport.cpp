// Playback driven through the real widgets with a recording media player: what each user action and
// each tick asks of the media player, and where the slider, the timer and the selection end up.
#include "PlayerFixture.h"

#include "SliderGeometry.h"

class TransportTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_player = std::make_unique<PlayerFixture>(); }
    void cleanup() { m_player.reset(); }

    void tick_data();
    void tick();
    void tickBelowMaximumOnlyCounts();
    void selectWhilePlaying();
    void userSelection_data();
    void userSelection();
    void playButton_data();
    void playButton();
    void stopButton_data();
    void stopButton();
    void stopThenPlayCountsOnFromSlider();
    void seekByUser_data();
    void seekByUser();
    void seekToMaximumMovesOnAtNextTick();
    void sliderEnabledExactlyWhileTimerRuns();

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
        m_player->media.takeCalls();
    }
    QStringList loadCalls(const QString& name) { return {"open " + path(name), "length", "play -1"}; }

    std::unique_ptr<PlayerFixture> m_player;
};

void TransportTest::tick_data()
{
    QTest::addColumn<int>("trackCount");
    QTest::addColumn<int>("played");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("ticksBefore"); // ticks that only count
    QTest::addColumn<QString>("next");    // the track the move loads, "" when playback stops
    QTest::addColumn<int>("selectionAfter");

    QTest::newRow("length 3 moves on at the second tick") << 3 << 0 << 3 << "" << 1 << "b.mp3" << 1;
    QTest::newRow("length 10 moves on at the ninth tick") << 3 << 1 << 10 << "" << 8 << "c.mp3" << 2;
    QTest::newRow("last item wraps to the first") << 3 << 2 << 4 << "" << 2 << "a.mp3" << 0;
    QTest::newRow("single item starts over") << 1 << 0 << 3 << "" << 1 << "a.mp3" << 0;
    QTest::newRow("length 0 moves on at the first tick") << 3 << 0 << 0 << "" << 0 << "b.mp3" << 1;
    QTest::newRow("length 1 moves on at the first tick") << 3 << 0 << 1 << "" << 0 << "b.mp3" << 1;
    QTest::newRow("length 2 moves on at the first tick") << 3 << 0 << 2 << "" << 0 << "b.mp3" << 1;
    QTest::newRow("no selection: item 0 plays") << 3 << 1 << 3 << "deselect" << 1 << "a.mp3" << 0;
    QTest::newRow("playing item deleted: the next plays") << 3 << 0 << 3 << "delete" << 1 << "c.mp3" << 1;
    QTest::newRow("list emptied: playback stops") << 3 << 1 << 3 << "clear" << 1 << "" << -1;
}

void TransportTest::tick()
{
    QFETCH(int, trackCount);
    QFETCH(int, played);
    QFETCH(int, length);
    QFETCH(QString, meanwhile);
    QFETCH(int, ticksBefore);
    QFETCH(QString, next);
    QFETCH(int, selectionAfter);

    addTracks(QStringList{"a.mp3", "b.mp3", "c.mp3"}.mid(0, trackCount));
    startTrack(played, length);
    if (meanwhile == "deselect")
        m_player->list().selectIndex(-1);
    else if (meanwhile == "delete")
        QTest::mouseClick(m_player->window().deleteButton(), Qt::LeftButton);
    else if (meanwhile == "clear")
        QTest::mouseClick(m_player->window().clearButton(), Qt::LeftButton);

    Transport& transport = m_player->app->transport();
    for (int i = 1; i <= ticksBefore; ++i) {
        transport.CountSecond();
        QCOMPARE(m_player->slider().position(), 1 + i);
    }
    QCOMPARE(m_player->media.takeCalls(), QStringList());

    m_player->media.m_length = 7;
    transport.CountSecond();
    QCOMPARE(m_player->list().selection(), selectionAfter);
    if (next.isEmpty()) {
        QCOMPARE(m_player->media.takeCalls(), QStringList{"stop"});
        QCOMPARE(m_player->timer().interval(), 0);
        QVERIFY(!m_player->slider().isEnabled());
        QCOMPARE(m_player->slider().position(), 1); // 0 is held at the minimum
    } else {
        QCOMPARE(m_player->media.takeCalls(), loadCalls(next));
        QCOMPARE(m_player->slider().position(), 1);
        QCOMPARE(m_player->slider().maximumPosition(), 7);
        QCOMPARE(m_player->timer().interval(), 1000);
        QVERIFY(m_player->slider().isEnabled());
    }
}

void TransportTest::tickBelowMaximumOnlyCounts()
{
    addTracks({"a.mp3", "b.mp3"});
    startTrack(0, 200);
    for (int i = 0; i < 5; ++i)
        m_player->app->transport().CountSecond();
    QCOMPARE(m_player->slider().position(), 6);
    QCOMPARE(m_player->slider().maximumPosition(), 200);
    QCOMPARE(m_player->list().selection(), 0);
    QCOMPARE(m_player->timer().interval(), 1000);
    QCOMPARE(m_player->media.takeCalls(), QStringList());
}

void TransportTest::selectWhilePlaying()
{
    addTracks({"a.mp3", "b.mp3"});
    startTrack(0, 100);
    for (int i = 0; i < 4; ++i)
        m_player->app->transport().CountSecond();
    m_player->media.m_length = 50;
    m_player->clickItem(1);
    QCOMPARE(m_player->media.takeCalls(), loadCalls("b.mp3"));
    QCOMPARE(m_player->slider().maximumPosition(), 50);
    QCOMPARE(m_player->slider().position(), 1);
    QCOMPARE(m_player->timer().interval(), 1000);
    QVERIFY(m_player->slider().isEnabled());
}

void TransportTest::userSelection_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("loaded");

    QTest::newRow("click an item") << "click 2"
                                   << "c.mp3";
    QTest::newRow("click the item already selected: starts over") << "click 0"
                                                                  << "a.mp3";
    QTest::newRow("arrow key moves the selection") << "down"
                                                   << "b.mp3";
    QTest::newRow("click the item selected after a deletion") << "delete, click 0"
                                                              << "b.mp3";
}

void TransportTest::userSelection()
{
    QFETCH(QString, action);
    QFETCH(QString, loaded);
    addTracks({"a.mp3", "b.mp3", "c.mp3"});
    startTrack(0, 30);
    m_player->app->transport().CountSecond();

    m_player->media.m_length = 30;
    if (action == "down") {
        m_player->list().setFocus();
        QTest::keyClick(&m_player->list(), Qt::Key_Down);
    } else if (action.startsWith("delete")) {
        QTest::mouseClick(m_player->window().deleteButton(), Qt::LeftButton);
        QCOMPARE(m_player->media.takeCalls(), QStringList()); // the deletion plays nothing
        m_player->clickItem(0);
    } else {
        m_player->clickItem(action.section(' ', 1).toInt());
    }
    QCOMPARE(m_player->media.takeCalls(), loadCalls(loaded));
    QCOMPARE(m_player->slider().position(), 1);
}

void TransportTest::playButton_data()
{
    QTest::addColumn<bool>("withSelection");
    QTest::newRow("with a selection") << true;
    QTest::newRow("without a selection") << false;
}

void TransportTest::playButton()
{
    QFETCH(bool, withSelection);
    addTracks({"a.mp3", "b.mp3"});
    startTrack(0, 100);
    m_player->app->transport().CountSecond();
    m_player->app->transport().CountSecond();
    if (!withSelection)
        m_player->list().selectIndex(-1);
    m_player->media.m_position = 2345;

    QTest::mouseClick(m_player->window().playButton(), Qt::LeftButton);
    if (withSelection)
        QCOMPARE(m_player->media.takeCalls(), (QStringList{"position", "play 2345"}));
    else
        QCOMPARE(m_player->media.takeCalls(), QStringList());
    QCOMPARE(m_player->slider().position(), 3);
    QCOMPARE(m_player->slider().maximumPosition(), 100);
    QCOMPARE(m_player->timer().interval(), 1000);
    QVERIFY(m_player->slider().isEnabled());

    // At start, and after the list was emptied, 播放 does nothing at all.
    QTest::mouseClick(m_player->window().stopButton(), Qt::LeftButton);
    QTest::mouseClick(m_player->window().clearButton(), Qt::LeftButton);
    m_player->media.takeCalls();
    QTest::mouseClick(m_player->window().playButton(), Qt::LeftButton);
    QCOMPARE(m_player->media.takeCalls(), QStringList());
    QCOMPARE(m_player->timer().interval(), 0);
    QVERIFY(!m_player->slider().isEnabled());
}

void TransportTest::stopButton_data()
{
    QTest::addColumn<bool>("playing");
    QTest::newRow("before anything was loaded") << false;
    QTest::newRow("while playing") << true;
}

void TransportTest::stopButton()
{
    QFETCH(bool, playing);
    addTracks({"a.mp3"});
    if (playing)
        startTrack(0, 100);
    QTest::mouseClick(m_player->window().stopButton(), Qt::LeftButton);
    QCOMPARE(m_player->media.takeCalls(), QStringList{"stop"});
    QCOMPARE(m_player->timer().interval(), 0);
    QCOMPARE(m_player->slider().position(), 1);
    QVERIFY(!m_player->slider().isEnabled());
    QCOMPARE(m_player->list().selection(), playing ? 0 : -1);
}

void TransportTest::stopThenPlayCountsOnFromSlider()
{
    addTracks({"a.mp3"});
    startTrack(0, 100);
    for (int i = 0; i < 10; ++i)
        m_player->app->transport().CountSecond();
    QTest::mouseClick(m_player->window().stopButton(), Qt::LeftButton);
    m_player->media.m_position = 0; // a stopped track stands at its beginning
    m_player->media.takeCalls();

    QTest::mouseClick(m_player->window().playButton(), Qt::LeftButton);
    QCOMPARE(m_player->media.takeCalls(), (QStringList{"position", "play 0"}));
    QCOMPARE(m_player->slider().maximumPosition(), 100);
    for (int expected : {2, 3, 4}) {
        m_player->app->transport().CountSecond();
        QCOMPARE(m_player->slider().position(), expected);
    }
}

void TransportTest::seekByUser_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("seconds");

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
        m_player->app->transport().CountSecond();
    QCOMPARE(m_player->slider().position(), 11);

    Slider& slider = m_player->slider();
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
        QTest::mouseMove(&slider, QPoint(slider.width() / 2, grab.y()));
        // A tick while the thumb is held counts on but does not seek.
        m_player->app->transport().CountSecond();
        QCOMPARE(m_player->media.takeCalls(), QStringList());
        QTest::mouseMove(&slider, QPoint(slider.width() + 20, grab.y()));
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(slider.width() + 20, grab.y()));
    }
    QCOMPARE(m_player->media.takeCalls(), QStringList{QStringLiteral("play %1").arg(seconds * 1000)});
    QCOMPARE(slider.position(), seconds);
    QCOMPARE(m_player->timer().interval(), 1000);

    if (seconds < 100) {
        // The ticks count on from where the user put the slider.
        m_player->app->transport().CountSecond();
        QCOMPARE(slider.position(), seconds + 1);
        QCOMPARE(m_player->media.takeCalls(), QStringList());
    }
}

void TransportTest::seekToMaximumMovesOnAtNextTick()
{
    addTracks({"a.mp3", "b.mp3"});
    startTrack(0, 40);
    m_player->slider().setFocus();
    QTest::keyClick(&m_player->slider(), Qt::Key_End);
    QCOMPARE(m_player->media.takeCalls(), QStringList{"play 40000"});
    m_player->app->transport().CountSecond();
    QCOMPARE(m_player->media.takeCalls(), loadCalls("b.mp3"));
    QCOMPARE(m_player->list().selection(), 1);
}

void TransportTest::sliderEnabledExactlyWhileTimerRuns()
{
    const QStringList steps = {"add a", "add b",   "add c",     "click 1", "tick", "delete", "tick", "add d",
                               "play",  "stop",    "tick-free", "play",    "tick", "clear",  "tick", "tick",
                               "add e", "click 0", "stop",      "click 0", "tick", "tick"};
    Transport& transport = m_player->app->transport();
    m_player->media.m_length = 3;
    for (const QString& step : steps) {
        const QStringList words = step.split(' ');
        if (words[0] == "add")
            m_player->addThroughDialog(m_player->file(words[1] + ".mp3"));
        else if (words[0] == "click")
            m_player->clickItem(words[1].toInt());
        else if (words[0] == "tick" && m_player->timer().interval() != 0)
            transport.CountSecond();
        else if (words[0] == "delete")
            QTest::mouseClick(m_player->window().deleteButton(), Qt::LeftButton);
        else if (words[0] == "clear")
            QTest::mouseClick(m_player->window().clearButton(), Qt::LeftButton);
        else if (words[0] == "play")
            QTest::mouseClick(m_player->window().playButton(), Qt::LeftButton);
        else if (words[0] == "stop")
            QTest::mouseClick(m_player->window().stopButton(), Qt::LeftButton);
        QVERIFY2(m_player->slider().isEnabled() == (m_player->timer().interval() == 1000), qPrintable(step));
        QVERIFY2(m_player->invariantsHold(), qPrintable(step));
        // Editing the playlist never stops or restarts the sound.
        if (words[0] == "delete" || words[0] == "clear" || words[0] == "add")
            QVERIFY2(m_player->media.takeCalls().isEmpty(), qPrintable(step));
        m_player->media.takeCalls();
    }
}

QTEST_MAIN(TransportTest)
#include "tst_transport.moc"
