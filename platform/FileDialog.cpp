#include "platform/FileDialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>

FileDialog::FileDialog(QWidget* parent) : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
}

void FileDialog::setFilter(const QString& filter)
{
    m_filter = filter;
    // "a|b|c|d" pairs a description with its patterns; Qt wants "description (patterns)".
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList nameFilters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        nameFilters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    setNameFilters(nameFilters);
}

void FileDialog::showAndWait()
{
    const bool chosen = exec() == QDialog::Accepted;
    m_fileName = chosen ? selectedFiles().value(0) : QString();
    // Enter pressed while the file name's completion list is open accepts the dialog but leaves the list on
    // the screen, where it swallows the next click: close it together with the dialog.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        if (edit->completer() && edit->completer()->popup())
            edit->completer()->popup()->hide();
    }
}
