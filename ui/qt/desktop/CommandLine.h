#pragma once

#include <QStringList>

#include <string>
#include <vector>

struct TrackFiles;

// The player's command line: every argument is the name of a file (or a folder) to play, taken as the bytes
// the file system names it with. There are no options, so that no file name can be taken for one: Qt is
// given none of the arguments.
namespace CommandLine {

std::vector<std::string> fileNames(int argc, char* argv[]);
// All the arguments, the program's name first, as text (for the open dialog's own process).
QStringList arguments(int argc, char* argv[]);
// One line on standard error for each name that stands for no file, and for what a look-up left out (each
// folder or playlist not read to its end; each entry of a playlist not followed; the count of names not
// looked at).
void report(const TrackFiles& files);
// The line for one name that stands for no file. Control characters (C0, DEL, C1), bidirectional
// embeddings, overrides and isolates, and bytes that are no UTF-8 are written as \xNN for each of their
// bytes, so that each name stays on its line and shows as it is spelt.
std::string skippedLine(const std::string& name);

} // namespace CommandLine
