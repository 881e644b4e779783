// Replacing a file's content so that the old content survives any failure.
// The new bytes go to a temporary file beside the real file, are flushed to
// disk, and only then renamed over it: a full disk, a write error or a
// file-size limit leaves the original exactly as it was. Preference files,
// profiles and the PureBasic IDE's tool list are all written this way.
#ifndef QUILLON_PREFERENCES_SAFE_WRITE_H_
#define QUILLON_PREFERENCES_SAFE_WRITE_H_

#include <string>

// Replaces the content of the file at `path` with `content`.
// - A symbolic link is followed (any depth) and its final target replaced;
//   the link itself stays a link.
// - The file keeps its permission bits (and owner and group where allowed).
// - A file that the user cannot open for writing is left unchanged and the
//   call fails, even when its directory is writable.
// - A missing file is created (mode 0666 less the umask) when
//   `create_missing` is true; otherwise the call fails.
// Returns true on success. On failure the original is untouched, no
// temporary file remains, and `error` (when given) says what went wrong.
bool SafeWriteFile(const std::string& path, const std::string& content, bool create_missing,
                   std::string* error);

// The path that `path` finally names after following symbolic links; the
// last component may be missing (a dangling link gives its target). Gives
// "" when a link cannot be read or the links loop.
std::string ResolveLinks(const std::string& path);

#endif  // QUILLON_PREFERENCES_SAFE_WRITE_H_
