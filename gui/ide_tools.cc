#include "gui/ide_tools.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <set>

#include "preferences/prefs.h"

namespace {

void WriteToolEntry(int64_t index, const std::string& program, const char* arguments,
                    const std::string& menu_name) {
  PrefsGroup("Tool_" + std::to_string(index));
  PrefsWriteText("Command", program);
  PrefsWriteText("Arguments", arguments);
  PrefsWriteText("WorkingDir", "");
  PrefsWriteText("MenuItemName", menu_name);
  for (const char* key : {"Shortcut", "ConfigLine", "Trigger", "Flags", "ReloadSource",
                          "HideEditor", "HideFromMenu", "SourceSpecific", "Deactivate"}) {
    PrefsWriteNumber(key, 0);
  }
}

}  // namespace

std::string IdeToolsFile() {
  const char* home = getenv("HOME");
  std::string path = home != nullptr ? home : "";
  if (!path.empty() && path.back() != '/') path += '/';
  return path + ".purebasic/tools.prefs";
}

std::string SelfExecutablePath(const std::string& argv0) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  return argv0;
}

void RegisterIdeTools(const std::string& title, const std::string& program) {
  const std::string path = IdeToolsFile();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // Created empty so that the preferences component can open it for update.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
  if (!PrefsOpen(path)) return;
  PrefsGroup("ToolsInfo");
  const int32_t count = PrefsReadNumber("ToolCount", 0);
  const std::string userlib_name = title + " - Userlib";
  // Only groups that exist can hold the entry, so look at those rather than
  // walk a count that a damaged file may make huge.
  std::set<int64_t> indexes;
  for (const std::string& group : PrefsGroupNames()) {
    if (group.size() < 6 || strncasecmp(group.c_str(), "tool_", 5) != 0) continue;
    const std::string digits = group.substr(5);
    if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos ||
        (digits.size() > 1 && digits[0] == '0')) {
      continue;
    }
    const int64_t i = std::stoll(digits);
    if (i < count) indexes.insert(i);
  }
  for (int64_t i : indexes) {
    PrefsGroup("Tool_" + std::to_string(i));
    if (PrefsReadText("MenuItemName", "") == userlib_name) {
      PrefsClose();
      return;
    }
  }
  PrefsGroup("ToolsInfo");
  PrefsWriteText("ToolCount", std::to_string(static_cast<int64_t>(count) + 2));
  WriteToolEntry(count, program, "/USERLIB %FILE", userlib_name);
  WriteToolEntry(static_cast<int64_t>(count) + 1, program, "/RESIDENT %FILE", title + " - Resident");
  PrefsClose();
}
