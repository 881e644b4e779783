#include "preferences/language.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/english_texts.h"
#include "core/text_ids.h"
#include "preferences/prefs.h"
#include "preferences/prefs_location.h"

namespace {

// The program reads texts below 200; a file claiming millions would only
// cost memory and time, and a lookup past the table gives "" anyway.
constexpr int32_t kMaxLanguageItems = 10000;

std::vector<std::string>& Table() {
  static std::vector<std::string> table;
  return table;
}

// The texts of the file at `path` (NumItems + 1 entries, the last empty).
bool ReadLanguageFile(const std::string& path, std::vector<std::string>* table) {
  if (!PrefsOpen(path)) {
    PrefsClose();
    return false;
  }
  PrefsGroup("Main");
  const int32_t count = PrefsReadNumber("NumItems", 1);
  // A negative count leaves only the closing empty entry.
  const size_t n = static_cast<size_t>(std::clamp<int32_t>(count, 0, kMaxLanguageItems));
  table->assign(n + 1, std::string());
  for (size_t k = 0; k < n; ++k) (*table)[k] = PrefsReadText("lng" + std::to_string(k), "");
  PrefsClose();
  return true;
}

}  // namespace

MissingLanguageHandler DefaultMissingLanguageHandler() {
  return {[](const std::string& title, const std::string& text) {
            std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
          },
          [](int status) { std::exit(status); }};
}

std::string LanguageFilePath(const std::string& language) {
  return "Prefs/Lng_" + language + ".ini";
}

bool LoadLanguageTable(const std::string& language, const MissingLanguageHandler& on_missing) {
  if (LoadLanguageFile(LanguageFilePath(language))) {
    AddShippedTexts(language);
    return true;
  }
  if (on_missing.show_message) on_missing.show_message(kMissingLanguageTitle, kMissingLanguageMessage);
  if (on_missing.exit_program) on_missing.exit_program(0);
  return false;
}

void AddShippedTexts(const std::string& language) {
  // The user's copy of a shipped language file was made when Quillon was
  // first started and is never replaced (the user may have changed it):
  // texts that a newer Quillon added come from the shipped file.
  const std::string shipped = ShippedPrefsDir();
  std::vector<std::string> newer;
  if (shipped.empty() || !ReadLanguageFile(shipped + "Lng_" + language + ".ini", &newer)) return;
  std::vector<std::string>& table = Table();
  if (newer.size() > table.size()) table.resize(newer.size());
  for (size_t k = 0; k < newer.size(); ++k) {
    if (table[k].empty()) table[k] = std::move(newer[k]);
  }
}

bool LoadLanguageFile(const std::string& path) {
  std::vector<std::string> table;
  if (!ReadLanguageFile(path, &table)) return false;
  Table() = std::move(table);
  return true;
}

const std::string& LanguageText(int index) {
  static const std::string empty;
  const std::vector<std::string>& table = Table();
  if (index < 0 || static_cast<size_t>(index) >= table.size()) return empty;
  return table[static_cast<size_t>(index)];
}

std::string LanguageTextOrEnglish(int index) {
  const std::string& text = LanguageText(index);
  return text.empty() ? std::string(BuiltinEnglishText(index)) : text;
}

int LanguageTextCount() { return static_cast<int>(Table().size()); }

std::string LanguageOwnName(const std::string& language) {
  std::string name;
  if (PrefsOpen("Prefs/Lng_" + language + ".ini")) {
    PrefsGroup("Main");
    name = PrefsReadText("lng" + std::to_string(kTextLanguageName), "");
  }
  PrefsClose();
  return name.empty() ? language : name;
}
