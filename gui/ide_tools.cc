#include "gui/ide_tools.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <vector>

#include "preferences/prefs.h"

namespace {

void WriteToolEntry(int64_t index, const std::string& program, const char* arguments,
                    const std::string& menu_name) {
  PrefsGroup("Tool_" + std::to_string(index));
  PrefsWriteBytes("Command", program);
  PrefsWriteText("Arguments", arguments);
  PrefsWriteText("WorkingDir", "");
  PrefsWriteText("MenuItemName", menu_name);
  for (const char* key : {"Shortcut", "ConfigLine", "Trigger", "Flags", "ReloadSource",
                          "HideEditor", "HideFromMenu", "SourceSpecific", "Deactivate"}) {
    PrefsWriteNumber(key, 0);
  }
}

// Brings an existing entry's program and arguments up to date; a field that
// is right already is not written, so a second registration leaves the
// file untouched.
void RefreshToolEntry(int64_t index, const std::string& program, const char* arguments) {
  PrefsGroup("Tool_" + std::to_string(index));
  if (PrefsReadBytes("Command", "") != program) PrefsWriteBytes("Command", program);
  if (PrefsReadText("Arguments", "") != arguments) PrefsWriteText("Arguments", arguments);
}

// The numbers of the "Tool_" + i groups below `count` that the file holds,
// ascending. Only groups that exist can hold an entry, so look at those
// rather than walk a count that a damaged file may make huge.
std::vector<int64_t> ToolIndexes(int32_t count) {
  std::vector<int64_t> indexes;
  for (const std::string& group : PrefsGroupNames()) {
    if (group.size() < 6 || strncasecmp(group.c_str(), "tool_", 5) != 0) continue;
    const std::string digits = group.substr(5);
    if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos ||
        (digits.size() > 1 && digits[0] == '0')) {
      continue;
    }
    const int64_t i = std::stoll(digits);
    if (i < count) indexes.push_back(i);
  }
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return indexes;
}

bool NamesAFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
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

bool RegisterIdeTools(const std::string& title, const std::string& program) {
  const std::string path = IdeToolsFile();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // Created empty so that the preferences component can open it for update.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
  if (!PrefsOpen(path)) {
    PrefsClose();
    return false;
  }
  PrefsGroup("ToolsInfo");
  const int32_t count = PrefsReadNumber("ToolCount", 0);
  const std::string userlib_name = title + " - Userlib";
  const std::string resident_name = title + " - Resident";
  int64_t userlib_at = -1;
  int64_t resident_at = -1;
  for (int64_t i : ToolIndexes(count)) {
    PrefsGroup("Tool_" + std::to_string(i));
    const std::string name = PrefsReadText("MenuItemName", "");
    if (userlib_at < 0 && name == userlib_name) userlib_at = i;
    if (resident_at < 0 && name == resident_name) resident_at = i;
  }
  if (userlib_at >= 0) RefreshToolEntry(userlib_at, program, kIdeUserlibArguments);
  if (resident_at >= 0) RefreshToolEntry(resident_at, program, kIdeResidentArguments);
  const int64_t missing = (userlib_at < 0 ? 1 : 0) + (resident_at < 0 ? 1 : 0);
  if (missing > 0) {
    // The count first: in a file without "ToolsInfo" the group then stands
    // before the new entries.
    PrefsGroup("ToolsInfo");
    PrefsWriteText("ToolCount", std::to_string(static_cast<int64_t>(count) + missing));
    int64_t next = count;
    if (userlib_at < 0) WriteToolEntry(next++, program, kIdeUserlibArguments, userlib_name);
    if (resident_at < 0) WriteToolEntry(next++, program, kIdeResidentArguments, resident_name);
  }
  return PrefsClose();
}

std::vector<std::string> JoinIdeSourceArguments(const std::vector<std::string>& args) {
  if (args.size() <= 2 || NamesAFile(args[1])) return args;
  std::string joined = args[1];
  for (size_t i = 2; i < args.size(); ++i) joined += " " + args[i];
  if (!NamesAFile(joined)) return args;
  return {args[0], joined};
}
