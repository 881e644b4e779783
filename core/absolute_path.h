// A path taken against the working directory, the one place that joins the
// two: the front ends make the paths a user gave absolute before the build
// changes directory, and the folder checks walk a path from "/".
#ifndef QUILLON_CORE_ABSOLUTE_PATH_H_
#define QUILLON_CORE_ABSOLUTE_PATH_H_

#include <optional>
#include <string>

// `path` as it is when it starts with "/", else the working directory, a "/"
// and `path` (empty text names the working directory itself). Nothing when
// the working directory cannot be read (it was removed, or its path is too
// long).
std::optional<std::string> AbsoluteFromWorkingDir(const std::string& path);

// The same for a path a user gave: empty text (nothing given) stays empty,
// and a path stays as given when the working directory cannot be read.
std::string AbsolutePath(const std::string& path);

#endif  // QUILLON_CORE_ABSOLUTE_PATH_H_
