// The built-in English of quillon-build: every text of the shipped English
// language file (prefs/Lng_English.ini), compiled into the program when it is
// built. The command falls back to it when no language file can be found at
// all, and so says then what it says with the English file.
#ifndef QUILLON_CLI_BUILTIN_TEXTS_H_
#define QUILLON_CLI_BUILTIN_TEXTS_H_

#include <string_view>

// Text `index` of the English file; empty for an index it gives no text.
std::string_view BuiltinEnglishText(int index);

#endif  // QUILLON_CLI_BUILTIN_TEXTS_H_
