#include "core/project_folder.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "core/absolute_path.h"
#include "core/other_writers.h"
#include "core/result_codes.h"
#include "core/text_ids.h"

namespace {

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// realpath allocates the result when its second argument is null, so the unique_ptr has to release
// it with free. An empty string means that the path could not be resolved, which callers test for.
std::string Resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : std::string();
}

// "/a/b/c" as "/", "/a", "/a/b", "/a/b/c"; empty and "." fields are dropped.
std::vector<std::string> Prefixes(const std::string& absolute) {
  std::vector<std::string> prefixes = {"/"};
  std::string current;
  size_t start = 0;
  // The last field ends at the end of the text, which moves start one past it and stops the loop.
  // For "/a//b/" the fields are "", "a", "", "b" and "", giving "/", "/a" and "/a/b". A ".." field
  // is kept, for the system to follow.
  while (start <= absolute.size()) {
    size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string field = absolute.substr(start, end - start);
    if (!field.empty() && field != ".") {
      current += "/" + field;
      prefixes.push_back(current);
    }
    start = end + 1;
  }
  return prefixes;
}

// The sentences of one role.
struct RoleTexts {
  int of_another_user;        // the folder, its owner
  int others_may_write;       // the folder, mode, owner, who else may write
  int above_of_another_user;  // the folder above, its owner
  int through_link;           // the link, its maker
};

RoleTexts TextsOf(FolderRole role) {
  switch (role) {
    case FolderRole::kProject:
      return {kTextProjectFolderOfAnotherUser, kTextOthersMayWriteInProjectFolder,
              kTextFolderAboveProjectOfAnotherUser, kTextProjectPathThroughLink};
    case FolderRole::kPreferences:
      return {kTextPrefsFolderOfAnotherUser, kTextOthersMayWriteInPrefsFolder,
              kTextFolderAbovePrefsOfAnotherUser, kTextPrefsPathThroughLink};
    case FolderRole::kPreferencesFileFolder:
      break;
  }
  return {kTextPrefsFileFolderOfAnotherUser, kTextOthersMayWriteInPrefsFileFolder,
          kTextFolderAbovePrefsFileFolderOfAnotherUser, kTextPrefsFileFolderPathThroughLink};
}

}  // namespace

Sentence OwnerText(uid_t uid) { return Sentence(kTextOwnerWithId, {UserNamed(uid), std::to_string(uid)}); }

Sentence LinkOnTheWayProblem(FolderRole role, const std::string& link, uid_t owner) {
  return Sentence(TextsOf(role).through_link, {link, OwnerText(owner)});
}

Sentence FolderAboveProblem(const std::string& folder, FolderRole role, const struct stat& st,
                            const Sentence& writers) {
  const std::string shown = folder == "/" ? folder : folder + "/";
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    return Sentence(TextsOf(role).above_of_another_user, {shown, OwnerText(st.st_uid)});
  }
  if (!writers.empty() && (st.st_mode & S_ISVTX) == 0) {
    return Sentence(kTextOthersMayWriteInFolderAbove,
                    {shown, Octal(st.st_mode), OwnerText(st.st_uid), writers});
  }
  return {};
}

Sentence OwnFolderProblem(const std::string& folder, FolderRole role, bool root_may_own,
                          const struct stat& st, const Sentence& writers) {
  const std::string shown = folder == "/" ? folder : folder + "/";
  if (st.st_uid != geteuid() && !(root_may_own && st.st_uid == 0)) {
    return Sentence(TextsOf(role).of_another_user, {shown, OwnerText(st.st_uid)});
  }
  // Even with the sticky bit, others could add entries to it for the
  // program to take or write through.
  if (!writers.empty()) {
    return Sentence(TextsOf(role).others_may_write,
                    {shown, Octal(st.st_mode), OwnerText(st.st_uid), writers});
  }
  return {};
}

Sentence UserNamed(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return std::string(found->pw_name);
  }
  return Sentence(kTextUnnamedUser, {std::to_string(uid)});
}

std::string UserNameOf(uid_t uid) { return InEnglish(UserNamed(uid)); }

int32_t CheckFolderChain(const std::string& dir, FolderRole role, bool root_may_own, Sentence* problem) {
  const std::optional<std::string> from_root = AbsoluteFromWorkingDir(dir);
  if (!from_root) return kResultStepDone;  // the folder cannot be made either
  const std::string& absolute = *from_root;
  // Links on the way as the user wrote it, and the deepest part that exists.
  std::string deepest = "/";
  bool whole_exists = false;
  const std::vector<std::string> given = Prefixes(absolute);
  for (size_t k = 1; k < given.size(); ++k) {
    struct stat st;
    if (lstat(given[k].c_str(), &st) != 0) break;
    if (S_ISLNK(st.st_mode) && st.st_uid != geteuid() && st.st_uid != 0) {
      if (problem != nullptr) *problem = LinkOnTheWayProblem(role, given[k], st.st_uid);
      return kResultProjectDirNotOwn;
    }
    struct stat target;
    if (stat(given[k].c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) break;
    deepest = given[k];
    whole_exists = k + 1 == given.size();
  }
  // The folders that really hold it, links resolved.
  const std::string real = Resolved(deepest);
  if (real.empty()) return kResultStepDone;
  const std::vector<std::string> folders = Prefixes(real);
  for (size_t k = 0; k < folders.size(); ++k) {
    struct stat st;
    if (stat(folders[k].c_str(), &st) != 0) return kResultStepDone;
    const Sentence writers = OtherWritersOf(folders[k], st);
    const bool is_it = whole_exists && k + 1 == folders.size();
    const Sentence why = is_it ? OwnFolderProblem(folders[k], role, root_may_own, st, writers)
                               : FolderAboveProblem(folders[k], role, st, writers);
    if (!why.empty()) {
      if (problem != nullptr) *problem = why;
      return kResultProjectDirNotOwn;
    }
  }
  return kResultStepDone;
}

int32_t CheckProjectFolderIsOwn(const std::string& dir, Sentence* problem) {
  return CheckFolderChain(dir, FolderRole::kProject, false, problem);
}

bool LiesInsideFolder(const std::string& path, const std::string& dir) {
  const std::string file = Resolved(path);
  std::string folder = Resolved(dir);
  if (file.empty() || folder.empty()) return false;
  // The closing slash keeps "/p/ASMX/Lib.pb" from matching "/p/ASM". The root already ends in one
  // and must not get a second.
  if (folder.back() != '/') folder += '/';
  return file.compare(0, folder.size(), folder) == 0;
}
