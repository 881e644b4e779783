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

// Called by the step driver when a build starts.
void ResetBuildCancel();

#endif  // QUILLON_CORE_BUILD_CANCEL_H_
