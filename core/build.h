// One running build: what it was asked to do and everything it keeps while
// it runs (its log and replay script, the standby compiler, the failure's
// detail, the result). Front ends make one for each build they start and
// hand it to the step driver; every step and everything a step calls reach
// the build through it, so that a second build never sees the first one's
// state.
#ifndef QUILLON_CORE_BUILD_H_
#define QUILLON_CORE_BUILD_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/types.h>

#include <ctime>

#include "core/build_log.h"
#include "core/build_observer.h"
#include "core/build_record.h"
#include "core/build_settings.h"
#include "core/held_folder.h"
#include "core/main_code_notice.h"
#include "core/text_lookup.h"

struct Process;
struct Build;
// Step 2's analysis of a user library (userlib/library_analysis.h).
struct LibraryAnalysis;

// The procedures that became a user library's init and end functions, as its
// descriptor lists them.
struct LibraryEntryFunctions {
  std::vector<std::string> init;
  std::vector<std::string> end;
};

// The installed file a build keeps a copy of until the new one replaces it
// (core/kept_install.h); `installed` empty when it keeps nothing.
struct KeptInstall {
  // What stood at an installed path when the build began: a later file with
  // another inode or change time is a new one.
  struct Identity {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    long long size = 0;
    struct timespec ctime {};
  };
  std::string installed;
  std::string copy;
  std::string record_path;
  BuildRecord record;
  Identity before;
};

// Something a step leaves to be done when the build is over, whichever way it
// ends (its last step, a failing step, a cancel): called with the build's
// result, it returns the result to keep, which may be a failure of its own.
using BuildEndAction = std::function<int32_t(Build& build, int32_t result)>;

struct Build {
  explicit Build(BuildSettings build_settings = BuildSettings()) : settings(std::move(build_settings)) {}
  Build(const Build&) = delete;
  Build& operator=(const Build&) = delete;

  BuildSettings settings;
  // The project folder, held by the first step once it is checked and made,
  // released when the build ends.
  HeldFolder project_folder;
  // Who is told how the build goes (core/build_observer.h): set by the front
  // end before the build starts, null for nobody; it must outlive the build.
  BuildObserver* observer = nullptr;
  // Reads the switches and paths of `settings` when lines are written,
  // writes its files through `project_folder` and tells `observer` each line.
  BuildLog log{settings, &project_folder, &observer};
  // The compiler Step 1 keeps in standby mode for the later steps; none
  // outside that time.
  Process* standby_compiler = nullptr;
  // What the user must know about the failure of the step that ran last
  // (the tool's output, the reason); emptied before each step.
  std::string error_detail;
  // The run's language, given by the front end that started the build: the
  // detail's sentences are worded with it (core/sentence.h). Without it, or
  // where it has no text, they are English.
  TextLookup texts;
  // What the main program's code would have set up, for the result message.
  MainCodeNotice main_code_notice;
  // The installed file kept by the first step, put back or dropped when the
  // build ends.
  KeptInstall kept;
  // The copy an older build left aside of a file the installation lacks
  // (see core/left_aside.h), for the result message; empty when none.
  std::string left_aside;
  // What Step 2 made of the compiler's assembly, from the analysis to the
  // last step (made and reached through userlib's Analysis(build)).
  std::shared_ptr<LibraryAnalysis> analysis;
  // The mark in the environment of the tools this build starts, by which
  // the end of the build finds those still running (empty when none).
  std::string tool_mark;
  // The objects that the check after assembling read whole, by path, for
  // the archive, which takes them from here instead of reading each once
  // more (and holds them all at once in any case). Only the archive of a
  // held project folder takes them, each after the check that the object
  // is still the one the build made; the archive step leaves it empty.
  std::unordered_map<std::string, std::string> object_bytes;
  // Set when the descriptor is written; named by the result message.
  LibraryEntryFunctions entry_functions;
  // Set by the step driver when the build has ended.
  int32_t result = 0;
  // Run by the driver, the last registered first, after the build's last
  // step and before it stores the result.
  std::vector<BuildEndAction> end_actions;
};

#endif  // QUILLON_CORE_BUILD_H_
