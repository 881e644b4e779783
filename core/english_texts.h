// The program's built-in English: every text of the shipped English
// language file (prefs/Lng_English.ini), compiled in when the program is
// built (by core/make_english_texts.cc). A front end falls back to it when no
// language file can be found, and the build log words its sentences with it,
// so that both say what the English file says.
#ifndef QUILLON_CORE_ENGLISH_TEXTS_H_
#define QUILLON_CORE_ENGLISH_TEXTS_H_

#include <string_view>

// Text `index` of the English file; empty for an index it gives no text.
std::string_view BuiltinEnglishText(int index);

#endif  // QUILLON_CORE_ENGLISH_TEXTS_H_
