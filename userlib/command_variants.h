// How the names and parameter lists of a library's procedures read as the
// library maker and the compiler see them: where a parameter list splits,
// and which names may be variants of another command (a chain place
// "Name2", "Name3", ..., or a suffix such as "_THREAD").
#ifndef QUILLON_USERLIB_COMMAND_VARIANTS_H_
#define QUILLON_USERLIB_COMMAND_VARIANTS_H_

#include <string>
#include <string_view>
#include <vector>

// The place of the first `c` in `text` outside double-quoted strings and,
// when `outside_parentheses`, outside parentheses; npos when there is none.
// PureBasic strings have no escapes: a '"' always opens or closes one.
size_t FindOutsideQuotes(std::string_view text, char c, bool outside_parentheses = false);

// The parameters of a declaration's list, split at the commas outside
// strings and parentheses (a default such as ‹a.s = "x, y"› or ‹n = Max(1, 2)›
// stays one parameter). Blanks around each are kept. An empty or blank
// list has no parameters.
std::vector<std::string_view> SplitParameters(std::string_view list);

// A name ending in one or more of the variant suffixes (_DEBUG, _MMX, _SSE,
// _SSE2, _3DNOW, _THREAD, _UNICODE, any letter case), as "Foo_SSE_THREAD":
// sets `base` to the name before them ("Foo") and `suffixes` to them
// ("_SSE_THREAD") and returns true. False for a name without one, or one
// that is nothing but suffixes.
bool SplitVariantSuffixes(std::string_view name, std::string* base, std::string* suffixes);

// A name ending in a number of two or more without a leading zero, as
// "Box2": sets `stem` ("Box") and `place` (2) and returns true.
bool SplitChainPlace(std::string_view name, std::string* stem, int* place);

#endif  // QUILLON_USERLIB_COMMAND_VARIANTS_H_
