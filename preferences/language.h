// The language table: every text the window shows, by index, loaded from
// "Prefs/Lng_" + language + ".ini" (group "Main": "NumItems" = n, then the
// keys "lng0" to "lng<n-1>"). Used on the window's thread only.
#ifndef QUILLON_PREFERENCES_LANGUAGE_H_
#define QUILLON_PREFERENCES_LANGUAGE_H_

#include <functional>
#include <string>

// What happens when the language file is missing. The window shows the
// message in a message box; the defaults print it and end the program.
struct MissingLanguageHandler {
  // Shows `text` in a message box titled `title`, returning once dismissed.
  std::function<void(const std::string& title, const std::string& text)> show_message;
  // Ends the program with `status`; normally std::exit, which also writes
  // back an open preferences file.
  std::function<void(int status)> exit_program;
};

// Prints the message on standard error and ends the program with exit().
MissingLanguageHandler DefaultMissingLanguageHandler();

// The title and message shown when no language file can be opened.
inline constexpr char kMissingLanguageTitle[] = "Quillon";
inline constexpr char kMissingLanguageMessage[] = "Criticial Error : No language file";

// The path of the language file of `language`, its letter case kept.
std::string LanguageFilePath(const std::string& language);

// Replaces the table by the texts of `language`'s file. A missing file
// shows the message, then ends the program with status 0 through
// `on_missing`; if that returns (a test), the table is unchanged and the
// result is false.
bool LoadLanguageTable(const std::string& language, const MissingLanguageHandler& on_missing);

// Loads the language file at `path` into the table. Returns false, leaving
// the table as it was, when the file cannot be opened.
bool LoadLanguageFile(const std::string& path);

// Fills the texts that the loaded table lacks (empty ones, and those past
// its end) from the shipped file of `language`, if there is one: a user's
// copy of a language file is never replaced, and a newer Quillon adds texts.
void AddShippedTexts(const std::string& language);

// Text `index` of the table; "" for an index outside it, never a fault.
const std::string& LanguageText(int index);

// Text `index` of the table, or the built-in English where the table has
// none (a language file older than the text): for a text that must never
// be blank, such as a button's.
std::string LanguageTextOrEnglish(int index);

// The name language `language` ("Prefs/Lng_" + language + ".ini") gives
// itself (text 303, "Français"), or `language` when its file has none.
std::string LanguageOwnName(const std::string& language);

// Number of entries in the table (NumItems + 1 once a file is loaded).
int LanguageTextCount();

#endif  // QUILLON_PREFERENCES_LANGUAGE_H_
