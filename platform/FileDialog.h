#pragma once

#include <QFileDialog>

// The window's one open-file dialog. It stays alive for the whole run, so it opens where the user chose
// last. Its filter is written as "description|pattern" pairs; its file name is the full path chosen in
// the last showing, or empty when that showing was cancelled.
class FileDialog : public QFileDialog
{
    Q_OBJECT
public:
    explicit FileDialog(QWidget* parent = nullptr);

    QString filter() const { return m_filter; }
    void setFilter(const QString& filter);
    // Shows the dialog modally and returns when the user has closed it.
    void showAndWait();
    QString fileName() const { return m_fileName; }

private:
    QString m_filter;
    QString m_fileName;
};
