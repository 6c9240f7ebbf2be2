#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// Runs a dialog that lives in a process of its own as if it were a modal dialog of this one: until the
// process ends, this process's windows take no input (no click, key, wheel or close from the window manager)
// while their timers and painting go on.
class DialogProcess
{
public:
    // Returns what the process wrote to its standard output; empty when it failed or crashed, and nothing
    // when it could not be started.
    static std::optional<QByteArray> run(const QString& program, const QStringList& arguments,
                                         const QProcessEnvironment& environment);
};
