// Numbered slots of compiled regular expressions (PCRE2). Slots 0..2 hold
// the register patterns that Step 0 compiles; slot 3 + k the renaming
// pattern of the k-th function.
#ifndef QUILLON_USERLIB_REGEX_SLOTS_H_
#define QUILLON_USERLIB_REGEX_SLOTS_H_

#include <string>
#include <string_view>

// Compiles `pattern` without options into `slot`, replacing what it held.
// Returns false and keeps the engine's message on failure (the slot is then
// empty).
bool RegexCreate(int slot, std::string_view pattern);

// True when `slot` holds a compiled pattern.
bool RegexIsSet(int slot);

// True when the pattern of `slot` matches somewhere in `subject`.
bool RegexMatch(int slot, std::string_view subject);

// Replaces every match of the slot's pattern in `subject` by `replacement`
// taken literally, left to right, matches not overlapping. A slot without a
// pattern yields the empty text.
std::string RegexReplace(int slot, std::string_view subject, std::string_view replacement);

// Frees one slot, or every slot.
void RegexFree(int slot);
void RegexFreeAll();

// The message of the last failed compile.
std::string RegexLastError();

#endif  // QUILLON_USERLIB_REGEX_SLOTS_H_
