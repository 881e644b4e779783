// The record of the build in progress, kept in the project folder while a
// build runs: which installed file it may replace, the size and hash of the
// copy of that file it keeps, the mark its tools carry, and, once the new
// file is completely installed, that file's size and hash. A build that ends
// in any way removes it; one that finds it at its start knows the build
// before it was killed and settles what that build left (see
// core/kept_install.h and core/build_tools.h).
#ifndef QUILLON_CORE_BUILD_RECORD_H_
#define QUILLON_CORE_BUILD_RECORD_H_

#include <cstdint>
#include <string>

class HeldFolder;

// A file's size and the hash of its bytes.
struct FileDigest {
  long long size = -1;  // -1: no file
  uint64_t hash = 0;

  bool operator==(const FileDigest&) const = default;
};

struct BuildRecord {
  std::string tool_mark;  // the value of the tools' marking variable
  std::string installed;  // the installed library or resident the build replaces
  FileDigest previous;    // the kept copy of the file that was installed (size -1: none was)
  FileDigest complete;    // the new file once completely installed (size -1: not yet)
};

// Where the record of a build in `project_dir` (ending in "/") lives.
std::string BuildRecordPath(const std::string& project_dir);

// The forms taking a HeldFolder reach a `path` in the held project folder
// through its descriptor (core/work_dirs.h), so that the project folder
// being exchanged for another meanwhile cannot lead them to another
// folder's files of that name; elsewhere, or with nothing held, they take
// the path as the forms without do.

// Writes the record to `path` through a new file renamed into place and
// flushed to disk, so that a kill leaves the old record or the new one.
// False (errno set) when it cannot be written.
bool WriteBuildRecord(const std::string& path, const BuildRecord& record);
bool WriteBuildRecord(const HeldFolder& project, const std::string& path, const BuildRecord& record);

// Reads the record at `path`. False when there is none or it cannot be read
// as one (a file that is not a regular file of the user's is not read).
bool ReadBuildRecord(const std::string& path, BuildRecord* record);
bool ReadBuildRecord(const HeldFolder& project, const std::string& path, BuildRecord* record);

// The size and hash of the regular file at `path`, read without following a
// link; size -1 when there is no regular file there or it cannot be read.
FileDigest DigestOfFile(const std::string& path);
FileDigest DigestOfFile(const HeldFolder& project, const std::string& path);

#endif  // QUILLON_CORE_BUILD_RECORD_H_
