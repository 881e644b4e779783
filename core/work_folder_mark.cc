#include "core/work_folder_mark.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/held_folder.h"
#include "core/text_ids.h"
#include "core/text_util.h"
#include "core/work_dirs.h"

namespace {

constexpr const char* kMarkName = kWorkFolderMarkName;
constexpr char kMarkText[] =
    "This folder was made by Quillon for its build's work files; the next build empties it.\n";
// How many entries of a refused folder the message names.
constexpr size_t kNamedEntries = 3;

}  // namespace

bool MarkWorkFolder(const std::string& dir) { return MarkWorkFolder(HeldFolder(), dir); }

bool MarkWorkFolder(const HeldFolder& project, const std::string& dir) {
  FILE* file = OpenWorkFileForWrite(project, WithTrailingSlash(dir) + kMarkName);
  if (file == nullptr) return false;
  const bool written = std::fputs(kMarkText, file) >= 0;
  const int failure = written ? 0 : errno;
  if (std::fclose(file) != 0) return false;
  errno = failure;
  return written;
}

std::string WorkFolderMarkPath(const std::string& dir) { return WithTrailingSlash(dir) + kMarkName; }

bool WorkFolderIsQuillons(const std::string& dir, Sentence* problem) {
  const std::string path = WithoutTrailingSlash(dir);
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Missing, a link or a file (which the folder checks refuse), or a name
  // too long to be made: nothing of the user's is emptied there.
  if (fd < 0) return true;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return false;
  }
  bool marked = false;
  std::vector<std::string> entries;
  while (dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name == kMarkName) {
      struct stat st;
      marked = fstatat(dirfd(listing), kMarkName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
      if (marked) break;
      continue;
    }
    entries.push_back(name);
  }
  closedir(listing);
  if (marked || entries.empty()) return true;
  if (problem != nullptr) {
    std::string named;
    for (size_t i = 0; i < entries.size() && i < kNamedEntries; ++i)
      named += (i == 0 ? "" : ", ") + entries[i];
    if (entries.size() > kNamedEntries) named += ", ...";
    *problem = Sentence(kTextWorkFolderHoldsOtherFiles, {WithTrailingSlash(dir), named});
  }
  return false;
}
