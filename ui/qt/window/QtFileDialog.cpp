#include "ui/qt/window/QtFileDialog.h"

#include "ui/qt/window/DialogProcess.h"
#include "ui/qt/window/OpenFileDialog.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#ifdef __GLIBC__
#include <malloc.h>
#endif

QtFileDialog::QtFileDialog(QWidget* owner) : QObject(owner), m_owner(owner) {}

void QtFileDialog::setFilter(const std::string& filter)
{
    m_filter = filter;
    // "a|b|c|d" pairs a description with its patterns; Qt wants "description (patterns)".
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    m_nameFilters.clear();
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        m_nameFilters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
}

namespace {

// Whether a dialog shown by another process can be kept over the window. X11 lets a window name a window of
// any process its transient parent. On Wayland that takes the compositor's xdg-foreign protocol, for which
// Qt 6.4 has no client: there a dialog of another process would open wherever the compositor puts it, and a
// click on the window, which takes no input meanwhile, would raise the window over it.
bool otherProcessCanAttach()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

void QtFileDialog::showAndWait()
{
    // A program that cannot be started leaves the dialog to this process: the user can still add files.
    if (m_program.isEmpty() || !otherProcessCanAttach() || !showInOwnProcess())
        showHere();
    // The file system names files in bytes; the folder is the one the dialog listed the files in.
    if (!m_fileNames.empty())
        m_folder =
            QFileInfo(QFile::decodeName(QByteArray::fromStdString(m_fileNames.front()))).absolutePath();
}

void QtFileDialog::showHere()
{
    m_fileNames.clear();
    for (const QString& chosen : OpenFileDialog::choose(m_owner, m_nameFilters, m_folder))
        m_fileNames.push_back(QFile::encodeName(chosen).toStdString());
#ifdef __GLIBC__
    // The dialog's few megabytes of heap are free again once the event loop has deleted the last of it, but
    // scattered between what the window keeps: hand the free pages back, or the player keeps them for the
    // rest of the run.
    QTimer::singleShot(0, this, [] { malloc_trim(0); });
#endif
}

bool QtFileDialog::showInOwnProcess()
{
    QWidget* window = m_owner->window();
    const quintptr windowId = QGuiApplication::platformName() == QLatin1String("xcb") ? window->winId() : 0;
    const auto chosen =
        DialogProcess::run(m_program,
                           OpenFileDialog::programArguments(windowId, window->geometry(),
                                                            window->frameGeometry(), m_nameFilters, m_folder),
                           OpenFileDialog::programEnvironment());
    if (!chosen)
        return false;
    m_fileNames.clear();
    for (const QByteArray& name : chosen->split('\0'))
        if (!name.isEmpty())
            m_fileNames.push_back(name.toStdString());
    return true;
}
