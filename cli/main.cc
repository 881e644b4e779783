// quillon-build: builds a PureBasic user library or resident without a window.
#include <signal.h>

#include <cstdio>

#include "cli/cli_build.h"
#include "core/build_cancel.h"
#include "core/jobserver.h"
#include "core/process_group.h"
#include "core/result_codes.h"
#include "core/text_ids.h"

namespace {

volatile sig_atomic_t g_signal = 0;

// Only async-signal-safe work: remember the signal and ask the build to stop.
// The runner then stops the running tool's process group, and the build ends
// after the step that was running.
void OnInterrupt(int sig) {
  g_signal = sig;
  RequestBuildCancel();
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  // A write past a file-size limit then fails with EFBIG, and the clean-up
  // after it runs, instead of the program ending on the spot.
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: see AttachJobserverFromEnvironment.
  AttachJobserverFromEnvironment();
  InstallSignalHandlers();
  const int status = QuillonBuildMain(argc, argv);
  // Nothing Quillon started may outlive it (a standby compiler that ignored
  // END, say).
  ProcessStopAll();
  if (g_signal != 0) {
    // An interrupted build has said so itself; a signal outside the build
    // (while the options were checked, say) is reported here.
    if (status != kResultInterrupted)
      fprintf(stderr, "quillon-build: %s\n", CliText(kTextInterrupted).c_str());
    return 128 + g_signal;
  }
  return status;
}
