#include "platform/FileDialog.h"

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
}
