#include "core/settings.h"

#include "core/held_folder.h"

BuildSettings gSettings;

std::atomic<int32_t> gStepProgress{0};
int32_t gBuildResult = 0;
std::string gBuildErrorDetail;
FILE* gLogFile = nullptr;
FILE* gBatFile = nullptr;
time_t gLogStartTime = 0;
Process* gStandbyCompiler = nullptr;
LogLines LL_LogLines;
int8_t gBuildStarted = 0;
int32_t gLastSeenProgress = 0;

void ResetAllSettingsForTesting() {
  gSettings = BuildSettings();
  gStepProgress = 0;
  gBuildResult = 0;
  gBuildErrorDetail.clear();
  if (gLogFile != nullptr) fclose(gLogFile);
  if (gBatFile != nullptr) fclose(gBatFile);
  gLogFile = nullptr;
  gBatFile = nullptr;
  gLogStartTime = 0;
  gStandbyCompiler = nullptr;
  gHeldProjectFolder.Release();
  LL_LogLines.clear();
  gBuildStarted = 0;
  gLastSeenProgress = 0;
}
