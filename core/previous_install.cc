#include "core/previous_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/settings.h"
#include "core/step_driver.h"
#include "core/work_dirs.h"
#include "core/text_util.h"

namespace {

constexpr char kAsideFolderName[] = ".quillon-previous/";

// The file of the running build that is aside; empty when none is.
struct Aside {
  std::string installed;
  std::string aside;
};
Aside g_aside;


bool IsRegularFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The aside folder, made when missing; it must be a real folder (a link
// there would send the old library elsewhere).
bool MakeAsideFolder(const std::string& folder) {
  const std::string name = folder.substr(0, folder.size() - 1);
  if (mkdir(name.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty aside folder goes; one that still holds another library's old
// file (a build of it running or killed) stays.
void DropAsideFolderIfEmpty(const std::string& aside) {
  const std::string folder(FolderPart(aside));
  if (!folder.empty()) rmdir(folder.substr(0, folder.size() - 1).c_str());
}

std::string Errno() { return std::strerror(errno); }

int32_t AtEndOfBuild(int32_t result) {
  if (g_aside.aside.empty()) return result;
  const std::string installed = g_aside.installed;
  std::string problem;
  if (RestorePreviousInstall(&problem) != 0) {
    LogLine("The previous install could NOT be put back > " + problem, kLogTargetLog, 0);
    gBuildErrorDetail = problem;
    return kResultOldInstallNotRestored;
  }
  LogLine("The previous install is put back > " + installed, kLogTargetLog, 0);
  return result;
}

}  // namespace

std::string PreviousInstallAsidePath(const std::string& installed) {
  return std::string(FolderPart(installed)) + kAsideFolderName + std::string(FilePart(installed));
}

int32_t SetPreviousInstallAside(const std::string& installed, std::string* problem) {
  g_aside = Aside();
  const std::string aside = PreviousInstallAsidePath(installed);
  if (IsRegularFile(aside)) {
    // A build that was killed left it there. A non-empty file at the
    // installed path is the library that build went on to install.
    if (FileSize(installed) > 0) {
      unlink(aside.c_str());
    } else if (std::rename(aside.c_str(), installed.c_str()) != 0) {
      if (problem != nullptr) {
        *problem = "The previous install kept at " + aside + " cannot be moved back to " + installed + ": " +
                   Errno() + ".";
      }
      return kResultOldInstallNotRestored;
    }
    DropAsideFolderIfEmpty(aside);
  }
  if (FileSize(installed) <= 0) return 0;
  if (!MakeAsideFolder(std::string(FolderPart(aside))) || std::rename(installed.c_str(), aside.c_str()) != 0) {
    if (problem != nullptr) *problem = "The installed file " + installed + " cannot be moved aside: " + Errno() + ".";
    DropAsideFolderIfEmpty(aside);
    return kResultOldInstallNotRemoved;
  }
  g_aside = Aside{installed, aside};
  AtBuildEnd(AtEndOfBuild);
  return 0;
}

void KeepNewInstall() {
  if (g_aside.aside.empty()) return;
  // When this fails the next build finds the old copy beside a new install
  // and drops it then.
  unlink(g_aside.aside.c_str());
  DropAsideFolderIfEmpty(g_aside.aside);
  g_aside = Aside();
}

int32_t RestorePreviousInstall(std::string* problem) {
  if (g_aside.aside.empty()) return 0;
  if (std::rename(g_aside.aside.c_str(), g_aside.installed.c_str()) != 0) {
    if (problem != nullptr) {
      *problem = "The previous install is kept at " + g_aside.aside + " and cannot be moved back to " +
                 g_aside.installed + ": " + Errno() + ". Move it back yourself.";
    }
    return kResultOldInstallNotRestored;
  }
  DropAsideFolderIfEmpty(g_aside.aside);
  g_aside = Aside();
  return 0;
}
