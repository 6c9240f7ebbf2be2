#include "ui/qt/window/OpenFileDialog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

const QString kProgramFlag = QStringLiteral("--open-file-dialog");
// The role is given in the environment too: every argument of the player's own command line is a file name,
// so an argument alone, which could name a file, never makes the program a dialog.
const char* const kRoleVariable = "MUQING_PLAYER_ROLE";

// Names and icons of the listed files without the MIME database, which the default provider loads to tell an
// MP3 by its contents (a few hundred kilobytes).
class PlainFileIconProvider : public QFileIconProvider
{
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return icon(Drive);
        return icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return QCoreApplication::translate("QAbstractFileIconProvider", "Drive");
        if (info.isDir())
            return QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms");
        const QString file = QCoreApplication::translate("QAbstractFileIconProvider", "File");
        return info.suffix().isEmpty() ? file : info.suffix().toUpper() + QLatin1Char(' ') + file;
    }
};

void prepare(QFileDialog& dialog, const QStringList& nameFilters, const QString& folder)
{
    // Qt's file dialog keeps its last folder and history in the user's QtProject.conf and reads them back in
    // the next run. The player keeps nothing between runs: point Qt's settings where nothing can be read or
    // written (a path below a file).
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));

    static PlainFileIconProvider icons;
    dialog.setIconProvider(&icons);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(nameFilters);
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
}

QStringList chosenFiles(QFileDialog& dialog)
{
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString rectText(const QRect& rect)
{
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QRect rectFromText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    return parts.size() == 4 ? QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt())
                             : QRect();
}

// Where the inside of a dialog of the given size goes so that its frame, as wide as the parent's, sits centred
// over the parent's frame and on the parent's screen (or
// the first, when the parent's centre lies on none). The frame of a window not yet shown is not known.
QPoint centredOver(const QRect& parentArea, const QRect& parentFrame, const QSize& size)
{
    const QMargins frameMargins(parentArea.left() - parentFrame.left(), parentArea.top() - parentFrame.top(),
                                parentFrame.right() - parentArea.right(),
                                parentFrame.bottom() - parentArea.bottom());
    QRect frame = QRect(QPoint(), size).marginsAdded(frameMargins);
    frame.moveCenter(parentFrame.center());
    const QScreen* screen = QGuiApplication::screenAt(parentFrame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        frame.moveLeft(std::max(available.left(), std::min(frame.left(), available.right() - frame.width() + 1)));
        frame.moveTop(std::max(available.top(), std::min(frame.top(), available.bottom() - frame.height() + 1)));
    }
    return frame.topLeft() + QPoint(frameMargins.left(), frameMargins.top());
}

} // namespace

QStringList OpenFileDialog::choose(QWidget* owner, const QStringList& nameFilters, const QString& folder)
{
    QFileDialog dialog(owner);
    prepare(dialog, nameFilters, folder);
    return chosenFiles(dialog);
}

QProcessEnvironment OpenFileDialog::programEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRoleVariable), kProgramFlag);
    return environment;
}

QStringList OpenFileDialog::programArguments(quintptr parentId, const QRect& parentArea, const QRect& parentFrame,
                                             const QStringList& nameFilters, const QString& folder)
{
    return QStringList{kProgramFlag, QString::number(parentId), rectText(parentArea), rectText(parentFrame), folder} +
           nameFilters;
}

bool OpenFileDialog::isProgramRun(const QStringList& arguments)
{
    return arguments.size() >= 6 && arguments[1] == kProgramFlag &&
           qEnvironmentVariable(kRoleVariable) == kProgramFlag;
}

int OpenFileDialog::runAsProgram(const QStringList& arguments)
{
    if (!isProgramRun(arguments))
        return 2;
    const quintptr parentId = arguments[2].toULongLong();
    const QRect parentArea = rectFromText(arguments[3]);
    const QRect parentFrame = rectFromText(arguments[4]);
    const QString folder = arguments[5];
    const QStringList nameFilters = arguments.mid(6);

    // The player's window, as the dialog's transient parent: the window manager keeps the dialog above it and
    // hands it the focus when the window is clicked.
    std::unique_ptr<QWindow> parent;
    if (parentId != 0 && QGuiApplication::platformName() == QLatin1String("xcb"))
        parent.reset(QWindow::fromWinId(WId(parentId)));

    QFileDialog dialog;
    prepare(dialog, nameFilters, folder);
    if (parent) {
        dialog.winId();
        dialog.windowHandle()->setTransientParent(parent.get());
    }
    if (parentArea.isValid() && parentFrame.contains(parentArea)) {
        dialog.ensurePolished();
        dialog.adjustSize();
        dialog.move(centredOver(parentArea, parentFrame, dialog.size()));
    }

    // The file system names files in bytes: encodeName gives back exactly the bytes the dialog listed. No
    // file name holds a NUL, which divides one from the next.
    QByteArray names;
    for (const QString& chosen : chosenFiles(dialog))
        names += (names.isEmpty() ? QByteArray() : QByteArray(1, '\0')) + QFile::encodeName(chosen);
    if (names.isEmpty())
        return 0;
    const bool written = std::fwrite(names.constData(), 1, size_t(names.size()), stdout) == size_t(names.size());
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
