// The project folder as a build holds it: an open descriptor, got by making
// or opening it without following a link that the checks did not see, and
// judged again through that descriptor (owner, mode, ACL) before anything is
// written into it. Whatever is later done to the path, the descriptor stays
// on the folder that was checked.
#ifndef QUILLON_CORE_HELD_FOLDER_H_
#define QUILLON_CORE_HELD_FOLDER_H_

#include <cstdint>
#include <string>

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
  // Closes the descriptor.
  void Release();

 private:
  friend int32_t HoldProjectFolder(const std::string& dir, HeldFolder* held, std::string* problem);
  int fd_ = -1;
  std::string path_;
};

// Opens the project folder `dir` into `held`, making each missing folder of
// its path with mode 0700 inside the folder open before it: a folder found
// at a place just made (another user was quicker), or a link there, is not
// followed. Every folder made and the project folder itself are judged
// through their descriptor as CheckProjectFolderIsOwn judges them. Returns 0;
// kResultProjectDirNotOwn with `problem` naming the folder and what is wrong;
// or kResultProjectDirNotCreated (`problem` empty) when a folder could not
// be made. The folders that exist must have passed CheckProjectFolderIsOwn.
int32_t HoldProjectFolder(const std::string& dir, HeldFolder* held, std::string* problem);

#endif  // QUILLON_CORE_HELD_FOLDER_H_
