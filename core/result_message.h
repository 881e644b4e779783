// The message a front end shows when a build has ended: what happened, what
// the tools said, and where the build log is. The window and the headless
// command show the same message.
#ifndef QUILLON_CORE_RESULT_MESSAGE_H_
#define QUILLON_CORE_RESULT_MESSAGE_H_

#include <functional>
#include <string>
#include <vector>

#include "core/build.h"
#include "core/text_lookup.h"

// The text of the build's result: for a user library built with "don't
// build the library" the text that says it was left in LIB/ ("%1" becomes
// that folder), or that nothing is left when the work folders were removed
// too; else text 100 + build.result.
std::string ResultHeadline(const Build& build, const TextLookup& text);

// What the message shows under the headline: build.error_detail, or when a
// work folder could not be created and no step said why, what stands in
// its way. Lines may end in carriage returns (the tools' output as read).
std::string ResultDetail(const Build& build);

// What the message says after the detail, even after a success: the log
// file or replay script that could not be written, an older build's copy
// waiting for the user. One sentence each.
std::vector<std::string> BuildNotes(const Build& build);

// The way forward when the project folder `project_dir` lies in the user's
// folder in /tmp (`tmp_root`) and that one is not the user's to use (see
// ChooseProjectRoot): text kTextProjectRootTaken naming `tmp_root` and the
// same project folder under `home_root`. "" otherwise.
std::string ProjectRootHint(const TextLookup& text, const std::string& project_dir,
                            const std::string& tmp_root, const std::string& home_root);

// The headline; after a successful user-library build, a line naming the
// init functions (text kTextInitFunctions, "%1" the names) and one naming
// the end functions when there are any; then, when there is a detail, the text "Details", a colon
// and the detail on the lines below; then, for a project folder in the
// user's folder in /tmp that another user holds, the way forward; then, when
// the build failed and wrote a log file, "Build log file: " and its path on a
// line of its own.
std::string BuildResultMessage(const Build& build, const TextLookup& text);

#endif  // QUILLON_CORE_RESULT_MESSAGE_H_
