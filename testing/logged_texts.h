// What a build logged, as tests compare it: each line without the time in
// front of it ("hh:ii:ss" and the two blanks after it), so that the
// indentation and the text remain.
#ifndef QUILLON_TESTING_LOGGED_TEXTS_H_
#define QUILLON_TESTING_LOGGED_TEXTS_H_

#include <string>
#include <vector>

#include "core/build.h"

namespace qtest {

// `lines` without their time; a line too short to have one stays as it is.
template <typename Lines>
std::vector<std::string> Untimed(const Lines& lines) {
  std::vector<std::string> texts;
  for (const std::string& line : lines) texts.push_back(line.size() >= 10 ? line.substr(10) : line);
  return texts;
}

// The lines `build` has collected so far, without their time.
inline std::vector<std::string> LoggedTexts(const Build& build) { return Untimed(build.log.lines()); }

}  // namespace qtest

#endif  // QUILLON_TESTING_LOGGED_TEXTS_H_
