#include "core/sentence.h"

#include "core/build.h"
#include "core/english_texts.h"
#include "core/text_ids.h"

std::string_view EnglishSentenceText(int id) {
  return id >= kFirstDetailText ? BuiltinEnglishText(id) : std::string_view();
}

namespace {

std::string Worded(const Sentence& s, const TextLookup* texts) {
  if (s.id == 0) return s.text;
  std::string pattern = texts != nullptr && *texts ? (*texts)(s.id) : std::string();
  if (pattern.empty()) pattern = EnglishSentenceText(s.id);
  std::vector<std::string> words;
  words.reserve(s.args.size());
  for (const Sentence& arg : s.args) words.push_back(Worded(arg, texts));
  return FillIn(pattern, words);
}

}  // namespace

std::string InEnglish(const Sentence& s) { return Worded(s, nullptr); }

std::string InLanguage(const Sentence& s, const TextLookup& texts) { return Worded(s, &texts); }

std::string InBuildLanguage(const Build& build, const Sentence& s) { return InLanguage(s, build.texts); }

std::string SetErrorDetail(Build& build, const Sentence& s, const std::string& before,
                           const std::string& after) {
  build.error_detail = before + InBuildLanguage(build, s) + after;
  return before + InEnglish(s) + after;
}
