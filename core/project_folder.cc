/*
 * Judges a folder for building by walking its path twice. CheckProjectFolderIsOwn first follows
 * the path as written, to look at the links on it and find the deepest folder that exists. It then
 * resolves that folder and tests the owner and mode bits of the real folders from the root down,
 * stopping at the first refusal, whose text goes out through the problem pointer. LiesInsideFolder
 * is independent of this and compares two resolved paths as text. Nothing is kept between calls.
 */
#include "core/project_folder.h"

#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/result_codes.h"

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

// A group that only the user can be in: the user-private group that many
// systems give each user, named like the user and listing nobody else.
bool IsPrivateGroupOfUser(gid_t gid) {
  const std::string me = UserNameOf(geteuid());
  std::vector<char> buffer(16384);
  struct group entry;
  struct group* found = nullptr;
  // A failed lookup and an unknown group both count as not private, so a group-writable folder is
  // then refused. The strings that entry points to live in buffer, which must outlast their use.
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  if (me != found->gr_name) return false;
  for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (me != *member) return false;
  }
  return true;
}

bool OthersMayWrite(const struct stat& st) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  // The group database is asked only when the group write bit is set: mode 0755 never gets there,
  // while 0775 depends on the group.
  return (st.st_mode & S_IWGRP) != 0 && !IsPrivateGroupOfUser(st.st_gid);
}

std::string OwnerText(uid_t uid) { return UserNameOf(uid) + " (uid " + std::to_string(uid) + ")"; }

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

// The constant false lets a check report and fail in one return statement.
bool Refuse(std::string* problem, const std::string& text) {
  if (problem != nullptr) *problem = text;
  return false;
}

// A folder above the project folder.
bool AncestorIsSafe(const std::string& folder, const struct stat& st, std::string* problem) {
  const std::string shown = folder == "/" ? folder : folder + "/";
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    return Refuse(problem, "The folder " + shown + " belongs to " + OwnerText(st.st_uid) +
                               ", who could replace the project folder inside it.");
  }
  // In a sticky folder others may add entries but not rename or remove the user's, so 01777 passes
  // here and 0777 does not.
  if (OthersMayWrite(st) && (st.st_mode & S_ISVTX) == 0) {
    return Refuse(problem, "Other users may write in the folder " + shown + " (mode " + Octal(st.st_mode) +
                               ", owner " + OwnerText(st.st_uid) + ") and its sticky bit is not set.");
  }
  return true;
}

bool ProjectFolderIsSafe(const std::string& folder, const struct stat& st, std::string* problem) {
  const std::string shown = folder == "/" ? folder : folder + "/";
  if (st.st_uid != geteuid()) {
    return Refuse(problem, "The project folder " + shown + " belongs to " + OwnerText(st.st_uid) + ".");
  }
  // Even with the sticky bit, others could create work folders or links
  // inside it for the build to write through.
  if (OthersMayWrite(st)) {
    return Refuse(problem, "Other users may write in the project folder " + shown + " (mode " +
                               Octal(st.st_mode) + ", owner " + OwnerText(st.st_uid) + ").");
  }
  return true;
}

}  // namespace

std::string UserNameOf(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  return "user " + std::to_string(uid);
}

int32_t CheckProjectFolderIsOwn(const std::string& dir, std::string* problem) {
  std::string absolute = dir;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return 0;  // the folder cannot be made either
    absolute = std::string(cwd) + "/" + absolute;
  }
  // Links on the way as the user wrote it, and the deepest part that exists.
  std::string deepest = "/";
  bool whole_exists = false;
  const std::vector<std::string> given = Prefixes(absolute);
  // The walk starts at 1 because "/" cannot be a link. It ends at the first missing part, since
  // nothing below that can exist.
  for (size_t k = 1; k < given.size(); ++k) {
    struct stat st;
    if (lstat(given[k].c_str(), &st) != 0) break;
    if (S_ISLNK(st.st_mode) && st.st_uid != geteuid() && st.st_uid != 0) {
      Refuse(problem, "The path of the project folder goes through the symbolic link " + given[k] +
                          ", made by " + OwnerText(st.st_uid) + ".");
      return kResultProjectDirNotOwn;
    }
    struct stat target;
    // Unlike lstat above, stat follows a link, so a dangling link or a plain file also ends the
    // walk.
    if (stat(given[k].c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) break;
    deepest = given[k];
    // True only if the last prefix was reached. With "/a/b" the list has 3 entries, so k must get
    // to 2; if "/a/b" is missing, "/a" is the deepest folder and is judged as an ancestor.
    whole_exists = k + 1 == given.size();
  }
  // The folders that really hold the project folder, links resolved.
  const std::string real = Resolved(deepest);
  if (real.empty()) return 0;
  const std::vector<std::string> folders = Prefixes(real);
  for (size_t k = 0; k < folders.size(); ++k) {
    struct stat st;
    if (stat(folders[k].c_str(), &st) != 0) return 0;
    const bool is_project = whole_exists && k + 1 == folders.size();
    const bool safe =
        is_project ? ProjectFolderIsSafe(folders[k], st, problem) : AncestorIsSafe(folders[k], st, problem);
    if (!safe) return kResultProjectDirNotOwn;
  }
  return 0;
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
