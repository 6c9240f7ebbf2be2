#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// The window's open-file dialog. Its filter is written as "description|pattern" pairs; its file name
// is the full path chosen in the last showing, or empty when that showing was cancelled. Each showing
// opens where the user chose last. The dialog's widgets exist only while it shows, and it remembers
// nothing across runs.
class FileDialog : public QObject
{
    Q_OBJECT
public:
    explicit FileDialog(QWidget* owner);

    QString filter() const { return m_filter; }
    void setFilter(const QString& filter);
    // Shows the dialog modally over its owner and returns when the user has closed it.
    void showAndWait();
    QString fileName() const { return m_fileName; }

private:
    QWidget* m_owner = nullptr;
    QString m_filter;
    QStringList m_nameFilters;
    QString m_fileName;
    QString m_folder;
};
