// The machine kept from its idle suspend exactly while a track sounds: the player asks a stand-in XDG desktop
// portal and a stand-in logind (tests/sleep_standins.py), each on a private bus of the test's own, which
// record what was asked and when it was let go; logind's descriptor counts as let go when every copy of it is
// closed. The whole player in this process with a recording media player, driven through its buttons; and
// the real program, started, ended with 退出 and killed.
#include "PlayerFixture.h"
#include "ui/qt/desktop/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QUrl>

#include <csignal>
#include <memory>

class TestSleepInhibitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void heldExactlyWhilePlaying_data();
    void heldExactlyWhilePlaying();
    void endsWithTheProgram_data();
    void endsWithTheProgram();
};

namespace {

// A D-Bus daemon of the test's own, at a socket in a folder of its own; stopped with the object.
struct PrivateBus
{
    QTemporaryDir folder;
    QProcess daemon;
    QString address;
    PrivateBus()
    {
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1"),
                                                     QStringLiteral("--address=unix:dir=") + folder.path()});
        if (daemon.waitForReadyRead(5000))
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        daemon.kill();
        daemon.waitForFinished();
    }
};

// Which stand-ins answer on the two buses.
enum class Desktop { PortalAndLogind, LogindAlone, Neither };

// The two buses and the stand-ins; what they recorded, a line each.
struct StandIns
{
    PrivateBus session;
    PrivateBus system;
    QProcess process;
    QStringList lines;

    explicit StandIns(Desktop desktop)
    {
        QStringList arguments{QStringLiteral(MUQING_TESTS "/sleep_standins.py")};
        if (desktop == Desktop::PortalAndLogind)
            arguments << QStringLiteral("--portal") << session.address;
        if (desktop != Desktop::Neither)
            arguments << QStringLiteral("--logind") << system.address;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"), arguments);
        QTRY_VERIFY_WITH_TIMEOUT(recorded().contains(QStringLiteral("ready")), 10000);
        lines.clear();
    }
    ~StandIns()
    {
        process.kill();
        process.waitForFinished();
    }
    const QStringList& recorded()
    {
        while (process.canReadLine())
            lines << QString::fromUtf8(process.readLine()).trimmed();
        return lines;
    }
    int count(const QString& prefix)
    {
        return int(recorded().filter(QRegularExpression(QStringLiteral("^") + prefix)).size());
    }
    // Inhibitors held at the stand-ins now: those asked for and not let go.
    int held()
    {
        return count(QStringLiteral("portal inhibit ")) - count(QStringLiteral("portal (close|dropped) ")) +
               count(QStringLiteral("logind inhibit ")) - count(QStringLiteral("logind released"));
    }
};

QStringList expectedRequests(Desktop desktop, int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << (desktop == Desktop::PortalAndLogind
                      ? QStringLiteral("portal inhibit 4 正在播放")
                      : QStringLiteral("logind inhibit idle 木青播放器 正在播放 block"));
    return lines;
}

// What was asked, without the portal's request paths.
QStringList requests(StandIns& standIns)
{
    QStringList asked =
        standIns.recorded().filter(QRegularExpression(QStringLiteral("^(portal|logind) inhibit ")));
    for (QString& line : asked)
        if (line.startsWith(QStringLiteral("portal")))
            line = line.section(QLatin1Char(' '), 0, 3);
    return asked;
}

} // namespace

void TestSleepInhibitor::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed");
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QStringLiteral("import dbus, gi")}) != 0)
        QSKIP("python3-dbus or python3-gi is not installed");
}

void TestSleepInhibitor::heldExactlyWhilePlaying_data()
{
    QTest::addColumn<Desktop>("desktop");
    QTest::addColumn<SleepInhibitor::Mechanism>("mechanism");
    QTest::newRow("a portal answers") << Desktop::PortalAndLogind << SleepInhibitor::Mechanism::Portal;
    QTest::newRow("logind alone") << Desktop::LogindAlone << SleepInhibitor::Mechanism::Logind;
    QTest::newRow("neither") << Desktop::Neither << SleepInhibitor::Mechanism::None;
}

void TestSleepInhibitor::heldExactlyWhilePlaying()
{
    QFETCH(Desktop, desktop);
    QFETCH(SleepInhibitor::Mechanism, mechanism);
    StandIns standIns(desktop);
    QVERIFY(!standIns.session.address.isEmpty());
    QVERIFY(!standIns.system.address.isEmpty());
    const QString sessionName = QStringLiteral("awake-session-") + QTest::currentDataTag();
    const QString systemName = QStringLiteral("awake-system-") + QTest::currentDataTag();
    int systemConnections = 0;
    SleepInhibitor::Buses buses{
        [&] { return QDBusConnection::connectToBus(standIns.session.address, sessionName); },
        [&] {
            ++systemConnections;
            return QDBusConnection::connectToBus(standIns.system.address, systemName);
        }};

    PlayerFixture f;
    auto inhibitor = std::make_unique<SleepInhibitor>(*f.app, buses);
    const bool inhibits = mechanism != SleepInhibitor::Mechanism::None;
    // Whether the inhibitor is held, as the player and as the stand-ins see it, within a second.
#define HELD_WITHIN_A_SECOND(expected)                                                                       \
    do {                                                                                                     \
        QTRY_COMPARE_WITH_TIMEOUT(inhibitor->isHeld(), (expected) && inhibits, 1000);                        \
        QTRY_COMPARE_WITH_TIMEOUT(standIns.held(), (expected) && inhibits ? 1 : 0, 1000);                    \
    } while (false)

    f.app->playlist().AddTracks({"/music/a.mp3", "/music/b.mp3"});
    QTest::qWait(200);
    QCOMPARE(inhibitor->mechanism(), SleepInhibitor::Mechanism::NotAskedYet);
    QVERIFY(standIns.recorded().isEmpty()); // nothing asked before the first play
    QCOMPARE(systemConnections, 0);

    f.media.m_length = 2;
    f.clickItem(0);
    HELD_WITHIN_A_SECOND(true);
    QTRY_COMPARE(inhibitor->mechanism(), mechanism);
    QCOMPARE(systemConnections, desktop == Desktop::PortalAndLogind ? 0 : 1);
    f.clickItem(1); // another track: the same inhibitor goes on
    f.app->runMediaCommand(PlayerApp::MediaCommand::Pause);
    HELD_WITHIN_A_SECOND(false);
    QTest::mouseClick(f.window().playButton(), Qt::LeftButton); // 播放 resumes
    HELD_WITHIN_A_SECOND(true);
    QTest::mouseClick(f.window().stopButton(), Qt::LeftButton); // 停止
    HELD_WITHIN_A_SECOND(false);
    f.app->runMediaCommand(PlayerApp::MediaCommand::PlayPause);
    HELD_WITHIN_A_SECOND(true);
    // 清除列表: the track plays on to its end, and there playback stops.
    QTest::mouseClick(f.window().clearButton(), Qt::LeftButton);
    QTest::qWait(200);
    HELD_WITHIN_A_SECOND(true);
    f.media.hearTheEnd(); // told on the window's thread
    QTRY_COMPARE(f.app->transport().status(), Transport::Status::Stopped);
    HELD_WITHIN_A_SECOND(false);

    // Played and paused before the answer came: what the answer brings is let go at once.
    f.app->playlist().AddTracks({"/music/c.mp3"});
    f.clickItem(0);
    f.app->runMediaCommand(PlayerApp::MediaCommand::Pause);
    QTRY_COMPARE_WITH_TIMEOUT(requests(standIns).size(), inhibits ? 4 : 0, 1000);
    HELD_WITHIN_A_SECOND(false);

    // Played again, and the player ends while the track sounds.
    f.app->runMediaCommand(PlayerApp::MediaCommand::Play);
    HELD_WITHIN_A_SECOND(true);
    inhibitor.reset();
    QTRY_COMPARE_WITH_TIMEOUT(standIns.held(), 0, 1000);

    // One request for each time playing started, no more; the portal's closed by the player itself.
    QCOMPARE(requests(standIns), inhibits ? expectedRequests(desktop, 5) : QStringList{});
    if (desktop == Desktop::PortalAndLogind)
        QCOMPARE(standIns.count(QStringLiteral("portal close ")), 5);
    // No box, whatever answered.
    QVERIFY(!QApplication::activeModalWidget());
    QDBusConnection::disconnectFromBus(sessionName);
    QDBusConnection::disconnectFromBus(systemName);
}

void TestSleepInhibitor::endsWithTheProgram_data()
{
    QTest::addColumn<Desktop>("desktop");
    QTest::addColumn<bool>("killed");
    QTest::newRow("portal, 退出") << Desktop::PortalAndLogind << false;
    QTest::newRow("portal, killed") << Desktop::PortalAndLogind << true;
    QTest::newRow("logind, 退出") << Desktop::LogindAlone << false;
    QTest::newRow("logind, killed") << Desktop::LogindAlone << true;
}

void TestSleepInhibitor::endsWithTheProgram()
{
    QFETCH(Desktop, desktop);
    QFETCH(bool, killed);
    StandIns standIns(desktop);
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), standIns.session.address);
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), standIns.system.address);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // No sound server of anyone's: the track keeps its time all the same.
    environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + runtime.filePath("none"));
    QProcess player;
    player.setProcessEnvironment(environment);
    player.setProcessChannelMode(QProcess::ForwardedChannels);
    player.start(QStringLiteral(MUQING_PLAYER), {});
    QVERIFY(player.waitForStarted());

    const QString name = QStringLiteral("org.mpris.MediaPlayer2.muqing_player");
    const QString connectionName = QStringLiteral("awake-driver-") + QTest::currentDataTag();
    QDBusConnection bus = QDBusConnection::connectToBus(standIns.session.address, connectionName);
    QVERIFY(bus.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered(name).value(), 10000);
    QTest::qWait(300);
    QVERIFY(standIns.recorded().isEmpty()); // started, and nothing asked

    const auto call = [&](const QString& interface, const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(name, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                              interface, method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, 5000);
    };
    const QString track =
        QUrl::fromLocalFile(QStringLiteral(MUQING_FIXTURES "/sweep-300hz-per-s.mp3")).toString();
    QCOMPARE(call(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("OpenUri"), {track}).type(),
             QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(standIns.held(), 1, 5000);
    QCOMPARE(requests(standIns), expectedRequests(desktop, 1));

    if (killed) {
        ::kill(pid_t(player.processId()), SIGKILL);
    } else {
        // MPRIS's Quit is 退出's handler.
        call(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit"), {});
    }
    QVERIFY(player.waitForFinished(5000));
    QTRY_COMPARE_WITH_TIMEOUT(standIns.held(), 0, 1000);
    // 退出 closes the portal's request; a killed player's request is dropped by the portal itself, as the
    // real portal drops the requests of a peer that left the bus.
    if (desktop == Desktop::PortalAndLogind)
        QCOMPARE(standIns.count(killed ? QStringLiteral("portal dropped ") : QStringLiteral("portal close ")),
                 1);
    QDBusConnection::disconnectFromBus(connectionName);
}

QTEST_MAIN(TestSleepInhibitor)
#include "tst_sleepinhibitor.moc"
