// Entering this program twice in the PureBasic IDE's tool list
// ($HOME/.purebasic/tools.prefs): once to build a user library and once to
// build a resident from the file being edited.
#ifndef QUILLON_GUI_IDE_TOOLS_H_
#define QUILLON_GUI_IDE_TOOLS_H_

#include <string>

// The IDE's tool list: $HOME (with a "/" added) + ".purebasic/tools.prefs";
// relative to the working directory when HOME is unset.
std::string IdeToolsFile();

// This program's own executable: the link /proc/self/exe, else `argv0`.
std::string SelfExecutablePath(const std::string& argv0);

// Appends the two tool entries unless a "<title> - Userlib" entry is there
// already. `title` is language text 1, `program` the path to register.
// Nothing is reported: a missing ".purebasic" folder or a read-only file
// leaves everything as it was.
void RegisterIdeTools(const std::string& title, const std::string& program);

#endif  // QUILLON_GUI_IDE_TOOLS_H_
