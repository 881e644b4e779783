// Where the program's "Prefs/" folder is. Every preferences path is relative
// ("Prefs/..."), so the program works in a directory that has one:
//  1. the working directory, when its "Prefs/" is Quillon's (it holds the
//     options file or a language file): a user who keeps the tool in its
//     own folder and starts it there, as PureBasic users often do;
//  2. the program's own folder, when its "Prefs/" is Quillon's and writable;
//  3. otherwise the user's own folder $XDG_CONFIG_HOME/quillon (default
//     ~/.config/quillon), whose "Prefs/" is created on first use and seeded
//     with the shipped language files.
// A "Prefs/" names the programs that run as the user, so one is taken only
// when it is the user's own (the shipped one may be root's), nobody else may
// write in it or in a folder above it (sticky folders aside), and the same
// holds for every file in it; otherwise it is passed over. The PureBasic IDE starts its tools in
//     the folder of the file being edited, whose "Prefs/" (if any) belongs
//     to the user's project and is never taken.
// The shipped language files are looked for beside the program:
// <exe dir>/share/quillon/Prefs/ (the build tree) and
// <exe dir>/../share/quillon/Prefs/ (an installed program).
#ifndef QUILLON_PREFERENCES_PREFS_LOCATION_H_
#define QUILLON_PREFERENCES_PREFS_LOCATION_H_

#include <string>
#include <vector>

#include "core/sentence.h"
#include "core/text_lookup.h"

// A Prefs/ folder that was passed over, and why. The reason is worded only
// once the language is known, which the folder chosen instead decides.
struct PassedOverPrefs {
  std::string folder;
  Sentence reason;
};

// The line that tells the user about `passed`, in the language of `texts`.
std::string PassedOverLine(const PassedOverPrefs& passed, const TextLookup& texts);

// The folder holding the shipped language files, ending in "/", or "";
// one that is passed over is added to `passed_over` (may be null).
std::string ShippedPrefsDir(std::vector<PassedOverPrefs>* passed_over = nullptr);

// Why the Prefs/ folder `dir` (ending in "/") may not be used: it, a folder
// above it or a file in it (a link: what it leads to, and the folders that
// hold that) belongs to someone other than the user (or root, with
// `root_may_own`) or may be written by others. Empty when it may be used.
Sentence PrefsFolderProblem(const std::string& dir, bool root_may_own);

// The directory to work in so that "Prefs/" resolves, ending in "/": the
// working directory when it has a Prefs/ of Quillon's, else the program's,
// else the user's folder (created and seeded as needed); "/" (whose Prefs/
// only root could make) when none of them can be used. Each Prefs/ that is
// Quillon's but passed over is added to `passed_over` (may be null).
std::string ChoosePrefsBase(std::vector<PassedOverPrefs>* passed_over = nullptr);

// Whether `dir` (ending in "/") is a Prefs/ folder of Quillon's: it holds
// "QuillonGUI_Prefs.ini" or a "Lng_*.ini" language file.
bool IsQuillonPrefsFolder(const std::string& dir);

// Copies every Lng_*.ini of `from_dir` into `to_dir` that `to_dir` lacks.
void SeedLanguageFiles(const std::string& from_dir, const std::string& to_dir);

// The plain files of "Prefs/" matching "*.ini" whose name begins, in any
// letter case, with `lower_prefix` (given in lower case): each name without
// the prefix and the ".ini", letter case kept, in directory order.
std::vector<std::string> ListPrefsFiles(const std::string& lower_prefix);

#endif  // QUILLON_PREFERENCES_PREFS_LOCATION_H_
