// The settings of the build that runs (gSettings) and the build-wide state
// that the driver, the log, the steps and the front ends share. They live
// for the whole run of the program.
#ifndef QUILLON_CORE_SETTINGS_H_
#define QUILLON_CORE_SETTINGS_H_

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "core/build_settings.h"
#include "core/log_lines.h"

struct Process;

// The settings of the build that runs or ran last. Front ends fill a
// BuildSettings of their own and hand it over here when they start a build.
extern BuildSettings gSettings;

// 0 idle, 1..7 the step running, above 8 a finished build waiting to be shown.
// The only value a resident worker and the window's thread share while a
// build runs; the worker's last write to it publishes the results below.
extern std::atomic<int32_t> gStepProgress;
extern int32_t gBuildResult;
extern std::string gBuildErrorDetail;
extern FILE* gLogFile;
extern FILE* gBatFile;
extern time_t gLogStartTime;
extern Process* gStandbyCompiler;
extern LogLines LL_LogLines;
extern int8_t gBuildStarted;
extern int32_t gLastSeenProgress;

// Puts every setting and state value back to its program-start value, so
// that tests can run several independent builds in one process.
void ResetAllSettingsForTesting();

#endif  // QUILLON_CORE_SETTINGS_H_
