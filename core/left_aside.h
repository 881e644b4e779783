// A library or resident that an older Quillon left aside.
//
// Older builds moved the installed file into a ".quillon-previous" folder
// beside it for the build's time and put it back at the next build; a
// build killed meanwhile left the installation without it. Quillon no
// longer keeps anything there and never takes a file from that folder (its
// owner may not be the user, and nothing says the file is complete): it
// tells the user instead, when the installation lacks the file and the
// folder and the copy in it are the user's own, so that nothing of theirs
// is silently lost after an upgrade.
#ifndef QUILLON_CORE_LEFT_ASIDE_H_
#define QUILLON_CORE_LEFT_ASIDE_H_

#include <string>

#include "core/build.h"
#include "core/sentence.h"

// The folder an older build kept the earlier `installed` file in.
std::string OlderAsideFolder(const std::string& installed);

// Looks for the copy of `installed` in OlderAsideFolder: it is noted in
// build.left_aside (and logged) when the installation holds no file at
// `installed` and the folder and the copy are the user's own (no links,
// owned by the user, writable by nobody else, the copy a non-empty regular
// file). A copy of another's, or beside an installed file, is only logged.
// Called once the log is open; nothing is changed on disk.
void NoteOlderAsideCopy(Build& build, const std::string& installed);

// The sentence of the build's message about build.left_aside (empty when
// nothing was noted): where the copy is and what to do with it, which
// depends on whether this build installed a new file.
Sentence OlderAsideNotice(const Build& build, bool installed_now);

#endif  // QUILLON_CORE_LEFT_ASIDE_H_
