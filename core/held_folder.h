// The project folder as a build holds it: an open descriptor, got by making
// or opening it without following a link that the checks did not see, and
// judged again through that descriptor (owner, mode, ACL) before anything is
// written into it. Whatever is later done to the path, the descriptor stays
// on the folder that was checked.
#ifndef QUILLON_CORE_HELD_FOLDER_H_
#define QUILLON_CORE_HELD_FOLDER_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/sentence.h"

class HeldFolder {
 public:
  HeldFolder() = default;
  ~HeldFolder();
  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder&& other) noexcept;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  bool held() const { return fd_ >= 0; }
  // The descriptor (-1 when nothing is held) and the path it was opened by,
  // ending in "/".
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the descriptor and forgets the files noted below.
  void Release();

  // Whether path() still leads to the held folder, checked right before a
  // tool that is given paths starts. When nothing is held: true. Else false
  // with `problem` (may be null) saying that the folder was replaced.
  bool StillAtItsPath(Sentence* problem) const;

  // The held folder as a path of this process ("/proc/self/fd/N/"), which
  // reaches the held folder whatever happened to path() since.
  std::string ThroughDescriptor() const;

  // Whether `path` lies in the held folder as the build names its files
  // (the name the folder was held by, or the path it was opened by, then
  // the rest); `relative` receives the rest ("" for the folder itself).
  // False when nothing is held or `path` lies elsewhere.
  bool Within(const std::string& path, std::string* relative) const;
  // Opens the folder `relative` of the held folder ("" for the folder
  // itself, "OBJ/"), each folder on the way without following a link, so
  // that what the path leads to meanwhile does not matter. -1 (errno set)
  // when it cannot be opened or a field is "..". The caller closes it.
  int OpenFolder(const std::string& relative) const;
  // The same folder, opened the same way the first time and then kept open
  // for the build: the descriptor stays the held folder's (the caller must
  // not close it) until ForgetFolders or Release. A build makes thousands of
  // files in a few work folders; walking down to them for every file cost
  // half of the system calls of each. -1 (errno set) as for OpenFolder.
  int KeptFolder(const std::string& relative) const;
  // Closes the kept folders, after a folder of the held folder was removed
  // or replaced by the build: the next KeptFolder walks down again.
  void ForgetFolders() const;

  // `path` as a tool started with the held folder (the runner's folder_fd)
  // reaches it: "/proc/self/fd/3/" and the rest when it lies in the held
  // folder, else `path` unchanged. Such a path cannot be led elsewhere by
  // anything done to the project folder's path.
  std::string ForTool(const std::string& path) const;
  // A tool's output with each such "/proc/self/fd/3/" given back as the
  // name the build knows the folder by, so that the user reads the paths
  // the log shows.
  std::string AsNamed(std::string text) const;

  // Notes the file `relative` (e.g. "OBJ/Add.o") of the held folder as it
  // is now, as one the build made; false when it cannot be looked at.
  // IsAsNoted tells whether the file there is still that one (no other
  // file put in its place). Both look through the descriptor.
  bool Note(const std::string& relative);
  bool IsAsNoted(const std::string& relative) const;
  // The noted files whose name begins with `prefix`, in byte order.
  std::vector<std::string> NotedFiles(const std::string& prefix) const;

 private:
  friend int32_t HoldProjectFolder(const std::string& dir, HeldFolder* held, Sentence* problem);
  // A file as it was noted. An inode number alone is given again to the
  // next file made once the file is gone; its generation, and the file
  // handle that holds it, are not.
  struct Identity {
    dev_t device;
    ino_t inode;
    unsigned generation;
    std::string handle;
    int handle_type;
    long long size;
    long long changed_ns;
    bool operator==(const Identity&) const = default;
  };
  bool IdentityOf(const std::string& relative, Identity* identity) const;
  int fd_ = -1;
  dev_t device_ = 0;  // the held folder's, for StillAtItsPath
  ino_t inode_ = 0;
  std::string path_;
  // The project folder's name as the build was given it, when that ends in
  // "/" (otherwise the work folders lie beside it, not in it).
  std::string named_;
  std::map<std::string, Identity> noted_;
  // KeptFolder's descriptors by the folder's fields joined with "/".
  // Several threads of a build reach work files at once.
  mutable std::mutex folders_mutex_;
  mutable std::map<std::string, int> folders_;
};

// Opens the project folder `dir` into `held`, making each missing folder of
// its path with mode 0700 inside the folder open before it: a folder found
// at a place just made (another user was quicker), or a link there, is not
// followed. Every folder made and the project folder itself are judged
// through their descriptor as CheckProjectFolderIsOwn judges them. Returns 0;
// kResultProjectDirNotOwn with `problem` naming the folder and what is wrong;
// or kResultProjectDirNotCreated (`problem` empty) when a folder could not
// be made. The folders that exist must have passed CheckProjectFolderIsOwn.
int32_t HoldProjectFolder(const std::string& dir, HeldFolder* held, Sentence* problem);

#endif  // QUILLON_CORE_HELD_FOLDER_H_
