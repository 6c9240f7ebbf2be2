// The hand-over between the player's thread and a sound output's thread, without a server or a device: what
// the player wants is merged into one state, measurements of an older change are dropped, a pause holds the
// position it showed, and tracks are let go of on the output's thread.
#include "media/HeardClock.h"
#include "media/LoadedTrack.h"
#include "media/SoundHandOver.h"

#include <QtTest>

#include <chrono>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr long kRate = 44100;
using Clock = SoundHandOver::Clock;

std::shared_ptr<LoadedTrack> minuteLongTrack(const char* name = "a.mp3")
{
    auto track = std::make_shared<LoadedTrack>(name);
    track->length.setExact(kRate, 60 * kRate);
    return track;
}

int64_t framesOf(int64_t ms)
{
    return ms * kRate / 1000;
}

} // namespace

class TestSoundHandOver : public QObject
{
    Q_OBJECT

private slots:
    void wantedStateMergesTheRequests_data();
    void wantedStateMergesTheRequests();
    void resumeAtThePausedPositionGoesOnWithTheSamePlay_data();
    void resumeAtThePausedPositionGoesOnWithTheSamePlay();
    void measurementsOfAnOlderChangeAreDropped();
    void replacedTracksAreLetGoOnTheOutputsThread();
    void volumeStaysAskedUntilApplied();
    void endIsToldForTheLatestPlayOnly();
    void playOfTheNextFollowsOnlyFromTheHeardEnd_data();
    void playOfTheNextFollowsOnlyFromTheHeardEnd();
    void replacedNextTracksAreLetGoOnTheOutputsThread();
    void heardClockFromTheOutputsFigures_data();
    void heardClockFromTheOutputsFigures();
};

// What the output's thread finds after the player's thread asked several things before it looked.
void TestSoundHandOver::wantedStateMergesTheRequests_data()
{
    QTest::addColumn<QString>("requests"); // after a play of A from 0 that the output has taken
    QTest::addColumn<QString>("track");    // "A", "B" or "" for none
    QTest::addColumn<bool>("newPlay");
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<bool>("paused");

    QTest::newRow("seek, then pause") << "seek 5000, pause"
                                      << "A" << true << qint64(5000) << true;
    QTest::newRow("pause, then seek") << "pause, seek 3000"
                                      << "A" << true << qint64(3000) << false;
    QTest::newRow("seek, pause, resume") << "seek 5000, pause, resume"
                                         << "A" << true << qint64(5000) << false;
    QTest::newRow("pause, resume") << "pause, resume"
                                   << "A" << false << qint64(0) << false;
    QTest::newRow("stop, then play another") << "stop, play B"
                                             << "B" << true << qint64(0) << false;
    QTest::newRow("play another, then stop") << "play B, stop"
                                             << "" << true << qint64(0) << false;
    QTest::newRow("pause, then stop") << "pause, stop"
                                      << "" << true << qint64(0) << false;
}

void TestSoundHandOver::wantedStateMergesTheRequests()
{
    QFETCH(QString, requests);
    QFETCH(QString, track);
    QFETCH(bool, newPlay);
    QFETCH(qint64, startMs);
    QFETCH(bool, paused);

    const std::shared_ptr<LoadedTrack> a = minuteLongTrack("a.mp3");
    const std::shared_ptr<LoadedTrack> b = minuteLongTrack("b.mp3");
    SoundHandOver handOver;
    handOver.play(a, 0);
    const SoundHandOver::Wanted first = handOver.take().wanted;
    QVERIFY(!handOver.changed());
    for (const QString& request : requests.split(", ")) {
        if (request.startsWith("seek "))
            handOver.play(a, request.mid(5).toLongLong());
        else if (request == "pause")
            handOver.pause();
        else if (request == "resume")
            handOver.play(a, handOver.positionMs());
        else if (request == "stop")
            handOver.stop();
        else if (request == "play B")
            handOver.play(b, 0);
    }
    QVERIFY(handOver.changed());
    const SoundHandOver::Wanted wanted = handOver.take().wanted;
    QCOMPARE(wanted.track, track == "A" ? a : track == "B" ? b : nullptr);
    QCOMPARE(wanted.play != first.play, newPlay);
    if (wanted.track)
        QCOMPARE(wanted.startMs, startMs);
    QCOMPARE(wanted.paused, paused);
    QVERIFY(wanted.change != first.change);
}

void TestSoundHandOver::resumeAtThePausedPositionGoesOnWithTheSamePlay_data()
{
    QTest::addColumn<qint64>("heardMs"); // where the listener is when the pause comes
    // At 44.1 kHz most milliseconds fall between two frames: 12,345 ms is frame 544,414.5.
    QTest::newRow("12,345 ms") << qint64(12345);
    QTest::newRow("1 ms") << qint64(1);
    QTest::newRow("999 ms") << qint64(999);
    QTest::newRow("10,000 ms") << qint64(10000);
    QTest::newRow("59,999 ms") << qint64(59999);
}

// The position a pause shows is the one the player resumes from: asked for again, it is the same play, so
// an output goes on with what its device holds instead of dropping it and reading the file again.
void TestSoundHandOver::resumeAtThePausedPositionGoesOnWithTheSamePlay()
{
    QFETCH(qint64, heardMs);
    const std::shared_ptr<LoadedTrack> track = minuteLongTrack();
    SoundHandOver handOver;
    handOver.play(track, 0);
    const SoundHandOver::Wanted playing = handOver.take().wanted;
    handOver.begins(playing.change, kRate, 0);
    // The device has been given a second more than the listener heard; it has stopped there.
    handOver.heard(playing.change, framesOf(heardMs) + kRate, kRate, Clock::now(), false);
    const int shown = handOver.positionMs();
    QVERIFY(std::abs(shown - heardMs) <= 1);

    handOver.pause();
    const int paused = handOver.positionMs();
    QCOMPARE(paused, shown);
    SoundHandOver::Wanted wanted = handOver.take().wanted;
    QVERIFY(wanted.paused);
    QCOMPARE(wanted.pausedMs, qint64(paused));
    // Measurements while paused do not move what the pause shows.
    handOver.heard(wanted.change, framesOf(heardMs) + kRate, kRate - 7, Clock::now(), false);
    QCOMPARE(handOver.positionMs(), paused);

    handOver.play(track, handOver.positionMs());
    wanted = handOver.take().wanted;
    QCOMPARE(wanted.play, playing.play);
    QVERIFY(!wanted.paused);
    QCOMPARE(handOver.positionMs(), paused); // until the output measures the resumed play

    // A seek to another place while paused is a new play.
    handOver.pause();
    handOver.play(track, handOver.positionMs() + 1);
    QVERIFY(handOver.take().wanted.play != playing.play);
}

void TestSoundHandOver::measurementsOfAnOlderChangeAreDropped()
{
    const std::shared_ptr<LoadedTrack> track = minuteLongTrack();
    SoundHandOver handOver;
    handOver.play(track, 2000);
    const uint64_t old = handOver.take().wanted.change;
    handOver.begins(old, kRate, framesOf(2000));
    QCOMPARE(handOver.positionMs(), 2000);

    handOver.play(track, 30000); // the player seeks before the output measured the old play again
    QCOMPARE(handOver.positionMs(), 30000);
    handOver.heard(old, kRate * 3, kRate, Clock::now(), true);
    handOver.begins(old, kRate, 0);
    QCOMPARE(handOver.positionMs(), 30000);

    const uint64_t current = handOver.take().wanted.change;
    handOver.begins(current, kRate, framesOf(30000));
    handOver.heard(current, kRate * 3, kRate, Clock::now(), false);
    QCOMPARE(handOver.positionMs(), 32000);
    QCOMPARE(handOver.heardMs(old), 30000); // a stale change is told where the latest play starts
}

// The player's thread never lets go of the last share of a track the output may still hold (its decoder
// closes its file, which on slow storage waits): a track replaced before the output took it goes to the
// output's thread.
void TestSoundHandOver::replacedTracksAreLetGoOnTheOutputsThread()
{
    SoundHandOver handOver;
    std::weak_ptr<LoadedTrack> first;
    std::weak_ptr<LoadedTrack> second;
    {
        std::shared_ptr<LoadedTrack> a = minuteLongTrack("a.mp3");
        std::shared_ptr<LoadedTrack> b = minuteLongTrack("b.mp3");
        first = a;
        second = b;
        handOver.play(std::move(a), 0);
        handOver.play(std::move(b), 0); // before the output took a
        handOver.stop();                // and b
    }
    QVERIFY(!first.expired());
    QVERIFY(!second.expired());

    std::thread::id releasedOn;
    size_t released = 0;
    std::thread output([&] {
        {
            const SoundHandOver::Taken taken = handOver.take();
            released = taken.released.size();
        }
        if (first.expired() && second.expired())
            releasedOn = std::this_thread::get_id();
    });
    const std::thread::id outputThread = output.get_id();
    output.join();
    QCOMPARE(released, size_t(2));
    QCOMPARE(releasedOn, outputThread);
}

// A volume the player sets is handed to the output until the output says it applied it; what the mixer
// reports meanwhile (the volume of a stream made before) does not replace it.
void TestSoundHandOver::volumeStaysAskedUntilApplied()
{
    SoundHandOver handOver;
    QVERIFY(!handOver.volumeKnown());
    handOver.mixerVolume(0.8);
    QCOMPARE(handOver.volume(), 0.8);

    handOver.setVolume(0.3);
    QCOMPARE(handOver.take().volume, std::optional<double>(0.3));
    handOver.mixerVolume(1.0); // the stream being made still has the old volume
    QCOMPARE(handOver.volume(), 0.3);
    QCOMPARE(handOver.take().volume, std::optional<double>(0.3)); // not applied yet: still asked

    handOver.setVolume(0.4);
    handOver.volumeApplied(0.3); // an older one reached the output: the newer is still asked
    QCOMPARE(handOver.take().volume, std::optional<double>(0.4));
    handOver.volumeApplied(0.4);
    QCOMPARE(handOver.take().volume, std::nullopt);
    handOver.mixerVolume(0.7);
    QCOMPARE(handOver.volume(), 0.7);
}

// The end an output heard is the player's only for the play it wants now: a seek, pause, stop or new track
// since then makes it stale. The handler runs on the output's thread, and not once it was taken away.
void TestSoundHandOver::endIsToldForTheLatestPlayOnly()
{
    const std::shared_ptr<LoadedTrack> track = minuteLongTrack();
    SoundHandOver handOver;
    int told = 0;
    handOver.setEndHandler([&told] { ++told; });
    handOver.play(track, 0);
    const uint64_t playing = handOver.take().wanted.change;
    QVERIFY(!handOver.endHeard());
    handOver.heardToEnd(playing);
    QVERIFY(handOver.endHeard());
    QCOMPARE(told, 1);

    handOver.play(track, 59000); // a seek near the end: not heard to its end yet
    QVERIFY(!handOver.endHeard());
    handOver.heardToEnd(playing); // the old play's end, reported late
    QVERIFY(!handOver.endHeard());
    QCOMPARE(told, 1);

    const uint64_t seeked = handOver.take().wanted.change;
    handOver.pause();
    handOver.heardToEnd(seeked); // it ended just before the pause reached the output
    QVERIFY(!handOver.endHeard());
    handOver.play(track, handOver.positionMs());
    const uint64_t resumed = handOver.take().wanted.change;
    handOver.setEndHandler(nullptr);
    handOver.heardToEnd(resumed);
    QVERIFY(handOver.endHeard());
    QCOMPARE(told, 1);
    handOver.stop();
    QVERIFY(!handOver.endHeard());
}

// The output goes on with the track it joined on only where the player plays that very track from its start
// once the play before has been heard to its end (the move at the end); anything else starts afresh.
void TestSoundHandOver::playOfTheNextFollowsOnlyFromTheHeardEnd_data()
{
    QTest::addColumn<bool>("endHeard");
    QTest::addColumn<bool>("nextTrack"); // the track played is the one named as next (else another)
    QTest::addColumn<int>("startMs");
    QTest::addColumn<bool>("pausedBefore");
    QTest::addColumn<bool>("follows");
    QTest::newRow("the move at the end") << true << true << -1 << false << true;
    QTest::newRow("from 0") << true << true << 0 << false << true;
    QTest::newRow("before the end is heard (a click)") << false << true << -1 << false << false;
    QTest::newRow("another track at the end") << true << false << -1 << false << false;
    QTest::newRow("the next from its middle") << true << true << 2000 << false << false;
    QTest::newRow("paused meanwhile") << true << true << -1 << true << false;
}

void TestSoundHandOver::playOfTheNextFollowsOnlyFromTheHeardEnd()
{
    QFETCH(bool, endHeard);
    QFETCH(bool, nextTrack);
    QFETCH(int, startMs);
    QFETCH(bool, pausedBefore);
    QFETCH(bool, follows);
    const std::shared_ptr<LoadedTrack> a = minuteLongTrack("a.mp3");
    const std::shared_ptr<LoadedTrack> b = minuteLongTrack("b.mp3");
    const std::shared_ptr<LoadedTrack> c = minuteLongTrack("c.mp3");
    SoundHandOver handOver;
    handOver.play(a, 0);
    handOver.setNext(b);
    const SoundHandOver::Taken first = handOver.take();
    QCOMPARE(first.wanted.next, b);
    QVERIFY(!first.wanted.followsJoin);
    if (endHeard)
        handOver.heardToEnd(first.wanted.change);
    if (pausedBefore)
        handOver.pause();
    handOver.play(nextTrack ? b : c, startMs);
    const SoundHandOver::Wanted wanted = handOver.take().wanted;
    QCOMPARE(wanted.track, nextTrack ? b : c);
    QCOMPARE(wanted.followsJoin, follows);
    QVERIFY(wanted.play != first.wanted.play);
    QVERIFY(wanted.change != first.wanted.change);
    QVERIFY(!handOver.endHeard());
    if (follows) {
        QCOMPARE(wanted.next, nullptr); // the player names the one after it
        QCOMPARE(wanted.startMs, 0);
        QCOMPARE(handOver.positionMs(), 0);
        // The output counts the play from the join.
        handOver.begins(wanted.change, kRate, 0);
        handOver.heard(wanted.change, framesOf(1500), framesOf(500), Clock::now(), false);
        QCOMPARE(handOver.positionMs(), 1000);
    }
    // A play after a follow is an ordinary one.
    handOver.play(b, 0);
    QVERIFY(!handOver.take().wanted.followsJoin);
}

void TestSoundHandOver::replacedNextTracksAreLetGoOnTheOutputsThread()
{
    SoundHandOver handOver;
    std::weak_ptr<LoadedTrack> b;
    std::weak_ptr<LoadedTrack> c;
    handOver.play(minuteLongTrack("a.mp3"), 0);
    {
        std::shared_ptr<LoadedTrack> next = minuteLongTrack("b.mp3");
        b = next;
        handOver.setNext(std::move(next));
        next = minuteLongTrack("c.mp3");
        c = next;
        handOver.setNext(next);
        handOver.setNext(next); // the same again changes nothing
        handOver.setNext(nullptr);
    }
    QVERIFY(!b.expired());
    QVERIFY(!c.expired());
    QVERIFY(handOver.changed()); // the output learns of it
    {
        const SoundHandOver::Taken taken = handOver.take();
        QCOMPARE(taken.wanted.next, nullptr);
        QCOMPARE(taken.released.size(), size_t(2));
    }
    QVERIFY(b.expired());
    QVERIFY(c.expired());
}

void TestSoundHandOver::heardClockFromTheOutputsFigures_data()
{
    QTest::addColumn<qint64>("written");
    QTest::addColumn<qint64>("queued");
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("sinceMs"); // how long ago the measurement was made
    QTest::addColumn<qint64>("heardMs");

    // Started at 10 s (frame 441,000).
    QTest::newRow("stopped device") << qint64(kRate) << qint64(kRate / 2) << false << 300 << qint64(10500);
    QTest::newRow("running device counts on")
        << qint64(kRate) << qint64(kRate / 2) << true << 300 << qint64(10800);
    QTest::newRow("never past what was written")
        << qint64(kRate) << qint64(kRate / 2) << true << 900 << qint64(11000);
    QTest::newRow("first sound still to come")
        << qint64(kRate) << qint64(kRate + kRate / 5) << true << 100 << qint64(10000);
    QTest::newRow("first sound came meanwhile")
        << qint64(kRate) << qint64(kRate + kRate / 5) << true << 300 << qint64(10100);
}

void TestSoundHandOver::heardClockFromTheOutputsFigures()
{
    QFETCH(qint64, written);
    QFETCH(qint64, queued);
    QFETCH(bool, running);
    QFETCH(int, sinceMs);
    QFETCH(qint64, heardMs);
    HeardClock clock(10000, kRate, framesOf(10000));
    QCOMPARE(clock.positionMs(Clock::now()), qint64(10000));
    const Clock::time_point now = Clock::now();
    clock.measure(written, queued, now - std::chrono::milliseconds(sinceMs), running);
    QCOMPARE(clock.positionMs(now), heardMs);
    clock.hold(12345);
    QCOMPARE(clock.positionMs(now + 5s), qint64(12345));
}

QTEST_GUILESS_MAIN(TestSoundHandOver)
#include "tst_soundhandover.moc"
