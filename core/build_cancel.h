// Stopping a running build from outside it: the window's Cancel button, or
// SIGINT / SIGTERM / SIGHUP to the headless command. A request only sets a
// flag; the program runner sees it while it waits for a tool and stops the
// tool's whole process group, the step that ran it fails, and the step
// driver ends the build with kResultInterrupted.
#ifndef QUILLON_CORE_BUILD_CANCEL_H_
#define QUILLON_CORE_BUILD_CANCEL_H_

// Asks the running build to stop. Safe from any thread and from a signal
// handler (one lock-free atomic store).
void RequestBuildCancel();

// Whether a stop was asked for since the last reset.
bool BuildCancelRequested();

// Clears a request. The window calls it when the user starts a build; the
// driver never does, so that a signal that came before the first step (while
// quillon-build checked its options) still stops the build.
void ResetBuildCancel();

#endif  // QUILLON_CORE_BUILD_CANCEL_H_
