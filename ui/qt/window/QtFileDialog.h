#pragma once

#include "platform/FileDialog.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// The open-file dialog on QFileDialog. Its widgets exist only while it shows: in this process, or, once
// showInProcessOf has named the program, in a short-lived process of the player's own program, so that the
// dialog's code and heap leave with it.
class QtFileDialog : public QObject, public FileDialog
{
    Q_OBJECT
public:
    explicit QtFileDialog(QWidget* owner);

    std::string filter() const override { return m_filter; }
    void setFilter(const std::string& filter) override;
    void showAndWait() override;
    std::vector<std::string> fileNames() const override { return m_fileNames; }

    // The program to run the dialog in (the player's own, started with OpenFileDialog's arguments); empty
    // shows it in this process.
    void showInProcessOf(const QString& program) { m_program = program; }

private:
    void showHere();
    bool showInOwnProcess();

    QWidget* m_owner = nullptr;
    std::string m_filter;
    QStringList m_nameFilters;
    std::vector<std::string> m_fileNames;
    QString m_folder;
    QString m_program;
};
