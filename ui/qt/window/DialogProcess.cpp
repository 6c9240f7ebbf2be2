/*
 * Runs another program as a modal dialog. A local event loop spins until the program ends, while
 * an application-wide filter drops user input and the window manager's closes. The program's
 * standard output is the result.
 */
#include "ui/qt/window/DialogProcess.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QProcess>

#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {

// Swallows the user's input to every window of this process, as Qt does for windows a modal dialog blocks.
class InputBlocker : public QObject
{
public:
    // On the application object the filter sees the events of every object of this process, so all
    // its windows are covered.
    InputBlocker() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
            return true;
        case QEvent::Close:
            // The window manager's close box; the program's own closing goes on.
            if (event->spontaneous() && watched->isWindowType()) {
                // Ignored and consumed, the close leaves the window open.
                event->ignore();
                return true;
            }
            return false;
        default:
            return false;
        }
    }
};

} // namespace

std::optional<QByteArray> DialogProcess::run(const QString& program, const QStringList& arguments,
                                             const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef __linux__
    // A dialog whose player has gone would wait for an answer nobody reads.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    process.start();
    // A program that cannot be run, or does not start in time, yields no value.
    if (!process.waitForStarted())
        return std::nullopt;

    InputBlocker blocker;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A process that ended before the connection was made never emits finished again, so the loop
    // is entered only while it still runs.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    // Read only once the child has ended, so its whole output is returned.
    return process.readAllStandardOutput();
}
