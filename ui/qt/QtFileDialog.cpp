#include "ui/qt/QtFileDialog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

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

void QtFileDialog::showAndWait()
{
    // Qt's file dialog keeps its last folder and history in the user's QtProject.conf and reads them
    // back in the next run. The player keeps nothing between runs: point Qt's settings where nothing
    // can be read or written (a path below a file).
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));

    showDialog();
#ifdef __GLIBC__
    // The dialog's few megabytes of heap are free again once the event loop has deleted the last of it, but
    // scattered between what the window keeps: hand the free pages back, or the player keeps them for the
    // rest of the run.
    QTimer::singleShot(0, this, [] { malloc_trim(0); });
#endif
}

namespace {

// Names and icons of the listed files without the MIME database, which the default provider loads and keeps
// for the rest of the run (a few hundred kilobytes) to tell an MP3 by its contents.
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

} // namespace

void QtFileDialog::showDialog()
{
    // Made for this showing only: a dialog kept for the whole run holds some 9 MB it rarely needs.
    QFileDialog dialog(m_owner);
    dialog.setObjectName(objectName());
    PlainFileIconProvider icons;
    dialog.setIconProvider(&icons);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(m_nameFilters);
    if (!m_folder.isEmpty())
        dialog.setDirectory(m_folder);
    const QString chosen = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    // The file system names files in bytes: encodeName gives back exactly the bytes the dialog listed.
    m_fileName = QFile::encodeName(chosen).toStdString();
    if (!chosen.isEmpty())
        m_folder = QFileInfo(chosen).absolutePath();
}
