#include "gui/window_build.h"

std::unique_ptr<Build>& WindowBuild() {
  static std::unique_ptr<Build> build;
  return build;
}

const BuildSettings& LastWindowBuildSettings() {
  static const BuildSettings program_start;
  return WindowBuild() != nullptr ? WindowBuild()->settings : program_start;
}
