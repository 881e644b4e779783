// What a build says about its failure (the detail below a result message's
// "Details") as sentences of the language table: a text number and the
// words that go in for its "%1", "%2", ... The words are paths, names and
// what a tool said, put in as they are, or sentences of their own (a reason
// given after a colon). The build log keeps every sentence in English, byte
// for byte as its built-in wording; the message shows it in the language of
// the front end that started the build (Build::texts), and in English when
// that language has no text of the number.
#ifndef QUILLON_CORE_SENTENCE_H_
#define QUILLON_CORE_SENTENCE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text_lookup.h"

struct Build;

struct Sentence {
  Sentence() = default;
  // Words put in as they are.
  Sentence(std::string words) : text(std::move(words)) {}  // NOLINT: a path is a sentence's word
  Sentence(const char* words) : text(words) {}             // NOLINT
  // Text `text_id` of the language table with `words` for "%1", "%2", ...
  Sentence(int text_id, std::vector<Sentence> words = {}) : id(text_id), args(std::move(words)) {}  // NOLINT

  bool empty() const { return id == 0 && text.empty(); }

  int id = 0;  // 0: `text` is all there is
  std::string text;
  std::vector<Sentence> args;
};

// The built-in English wording of text `id` of the failure details (empty
// for a number that is none of them): what the English language file says.
std::string_view EnglishSentenceText(int id);

// `s` in English, as the build log keeps it.
std::string InEnglish(const Sentence& s);

// `s` in the language of `texts` (English where it gives no text).
std::string InLanguage(const Sentence& s, const TextLookup& texts);

// `s` in the language of the front end that started `build`.
std::string InBuildLanguage(const Build& build, const Sentence& s);

// Sets build.error_detail to `before` + `s` + `after` in the build's
// language and returns the same in English, for the log.
std::string SetErrorDetail(Build& build, const Sentence& s, const std::string& before = "",
                           const std::string& after = "");

#endif  // QUILLON_CORE_SENTENCE_H_
