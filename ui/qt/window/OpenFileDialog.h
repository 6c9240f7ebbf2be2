#pragma once

#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

// One showing of the open dialog: a QFileDialog made for it, gone when it closes. The player shows it in a
// short-lived process of its own (see DialogProcess) so that the dialog's code and heap leave with it;
// runAsProgram is that process's whole work.
namespace OpenFileDialog {

// Shows the dialog modally over owner, opened in folder (when not empty); returns the files chosen, in the
// dialog's order, or none when the user cancelled.
QStringList choose(QWidget* owner, const QStringList& nameFilters, const QString& folder);

// The arguments that make the player's program show the dialog centred over the window parentId (an X
// window id, 0 for none) whose inside and frame lie at parentArea and parentFrame, and print the chosen
// name's bytes.
QStringList programArguments(quintptr parentId, const QRect& parentArea, const QRect& parentFrame,
                             const QStringList& nameFilters, const QString& folder);
// The environment the program is started in for that role.
QProcessEnvironment programEnvironment();
// Whether the program was started with arguments that programArguments made, in programEnvironment.
bool isProgramRun(const QStringList& arguments);
// Shows the dialog as programArguments asked and writes the chosen file names' bytes, divided by NUL bytes
// and nothing else, to standard output; nothing when the user cancelled. Returns the process's exit code.
int runAsProgram(const QStringList& arguments);

} // namespace OpenFileDialog
