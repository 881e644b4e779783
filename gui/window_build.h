// The build the window started last. It lives until the next start (or the
// end of the program), so that the window can show its result and take its
// settings as the defaults of the next build.
#ifndef QUILLON_GUI_WINDOW_BUILD_H_
#define QUILLON_GUI_WINDOW_BUILD_H_

#include <memory>

#include "core/build.h"

// Null before the window's first build. Used on the window's thread; the
// build's own thread only touches the build it was given.
std::unique_ptr<Build>& WindowBuild();

// The settings of the window's last build, or the program-start settings
// before the first one.
const BuildSettings& LastWindowBuildSettings();

#endif  // QUILLON_GUI_WINDOW_BUILD_H_
