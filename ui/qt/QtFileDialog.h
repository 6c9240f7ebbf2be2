/*
 * Declares the adapter that keeps the filter, the last chosen name and its folder between
 * showings, while the Qt dialog is built anew each time.
 */
#pragma once

#include "platform/FileDialog.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// The open-file dialog on QFileDialog. Its widgets exist only while it shows.
class QtFileDialog : public QObject, public FileDialog
{
    Q_OBJECT
public:
    explicit QtFileDialog(QWidget* owner);

    std::string filter() const override { return m_filter; }
    void setFilter(const std::string& filter) override;
    void showAndWait() override;
    std::string fileName() const override { return m_fileName; }

private:
    void showDialog();

    QWidget* m_owner = nullptr;
    std::string m_filter;
    // The filter in Qt's "description (patterns)" form, rebuilt by every setFilter.
    QStringList m_nameFilters;
    std::string m_fileName;
    // Folder of the last accepted file, where the next showing opens; a cancel leaves it as it
    // was.
    QString m_folder;
};
