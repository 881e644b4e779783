// Entering this program twice in the PureBasic IDE's tool list
// ($HOME/.purebasic/tools.prefs): once to build a user library and once to
// build a resident from the file being edited.
//
// How the IDE uses the list: it reads the file only when it starts, and
// writes the whole list back from memory when its tool settings are
// confirmed; it starts a tool with "%FILE" in the Arguments replaced by the
// raw path of the file being edited, splits that line at blanks (double
// quotes group), and runs the tool in the source file's folder when the
// entry's WorkingDir is empty.
#ifndef QUILLON_GUI_IDE_TOOLS_H_
#define QUILLON_GUI_IDE_TOOLS_H_

#include <string>
#include <vector>

// The Arguments of the two entries. The quotes keep a path with blanks in
// one piece.
inline constexpr char kIdeUserlibArguments[] = "/USERLIB \"%FILE\"";
inline constexpr char kIdeResidentArguments[] = "/RESIDENT \"%FILE\"";

// The IDE's tool list: $HOME (with a "/" added) + ".purebasic/tools.prefs";
// relative to the working directory when HOME is unset.
std::string IdeToolsFile();

// This program's own executable: the link /proc/self/exe, else `argv0`.
// Bytes of the file system, not text.
std::string SelfExecutablePath(const std::string& argv0);

// Makes sure the list holds the two entries "<title> - Userlib" and
// "<title> - Resident" starting `program`: a missing entry is appended, an
// existing one gets its Command and Arguments brought up to date (its other
// fields stay as the user set them). `title` is language text 1. Returns
// false when the list could not be created or written (no ".purebasic"
// folder, a read-only file); the file is then as it was.
bool RegisterIdeTools(const std::string& title, const std::string& program);

// The window's command line as the IDE gives it: the mode and the source
// file. Entries registered before the quotes were added split a path with
// blanks into pieces; when the arguments after the mode do not name an
// existing file on their own but do when joined with single blanks, they
// become one. Anything else passes unchanged.
std::vector<std::string> JoinIdeSourceArguments(const std::vector<std::string>& args);

#endif  // QUILLON_GUI_IDE_TOOLS_H_
