// The language table as the build core sees it: a front end hands over a
// lookup that gives text k of the run's language, already in the character
// set the front end shows (Latin-1 for the window, the terminal's for
// quillon-build). The core never reads the language files itself.
#ifndef QUILLON_CORE_TEXT_LOOKUP_H_
#define QUILLON_CORE_TEXT_LOOKUP_H_

#include <functional>
#include <string>
#include <vector>

// Text `index` of the language table; "" when the language has none.
using TextLookup = std::function<std::string(int)>;

// `pattern` with "%1" to "%9" replaced by `args` (a "%n" past `args` stays as
// it is), in one pass, so that a "%2" inside a path put in for "%1" is
// left alone.
std::string FillIn(const std::string& pattern, const std::vector<std::string>& args);

#endif  // QUILLON_CORE_TEXT_LOOKUP_H_
