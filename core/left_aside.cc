#include "core/left_aside.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/build_log.h"
#include "core/text_ids.h"
#include "core/text_util.h"

namespace {

constexpr char kOlderAsideName[] = ".quillon-previous/";

// Owned by the user and writable by nobody else: what stands there was put
// there by the user (or by Quillon as the user), not planted.
bool IsUsersOwn(const struct stat& st) { return st.st_uid == geteuid() && (st.st_mode & 022) == 0; }

}  // namespace

std::string OlderAsideFolder(const std::string& installed) {
  return std::string(FolderPart(installed)) + kOlderAsideName;
}

void NoteOlderAsideCopy(Build& build, const std::string& installed) {
  build.left_aside.clear();
  const std::string folder = OlderAsideFolder(installed);
  struct stat st;
  if (lstat(WithoutTrailingSlash(folder).c_str(), &st) != 0) return;
  const std::string copy = folder + std::string(FilePart(installed));
  struct stat copy_st;
  const bool own = S_ISDIR(st.st_mode) && IsUsersOwn(st) && lstat(copy.c_str(), &copy_st) == 0 &&
                   S_ISREG(copy_st.st_mode) && IsUsersOwn(copy_st) && copy_st.st_size > 0;
  if (!own) {
    build.log.Line(
        "An older build's aside folder is not used (a link, another's, or without a copy of its own) > " +
            folder,
        kLogTargetLog, 0);
    return;
  }
  struct stat installed_st;
  if (lstat(installed.c_str(), &installed_st) == 0) {
    build.log.Line("An older build's copy is left beside the installed file, which is the one used > " + copy,
                   kLogTargetLog, 0);
    return;
  }
  build.left_aside = copy;
  build.log.Line("The installation holds no " + installed + "; an older build left a copy in " + copy +
                     ", which is not used",
                 kLogTargetLog, 0);
}

Sentence OlderAsideNotice(const Build& build, bool installed_now) {
  if (build.left_aside.empty()) return {};
  const bool resident = build.settings.kind == BuildKind::kResident;
  // The copy kept the installed file's name, in a folder beside it.
  const std::string folder(FolderPart(build.left_aside));
  const std::string installed =
      std::string(FolderPart(WithoutTrailingSlash(folder))) + std::string(FilePart(build.left_aside));
  if (installed_now) {
    return Sentence(resident ? kTextOlderResidentAsideUnused : kTextOlderLibraryAsideUnused,
                    {build.left_aside, installed, folder});
  }
  return Sentence(resident ? kTextOlderResidentAsideMissing : kTextOlderLibraryAsideMissing,
                  {installed, build.left_aside, ShellQuote(build.left_aside), ShellQuote(installed), folder});
}
