#include "userlib/regex_slots.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <vector>

namespace {

// A build that fails before its last step leaves its patterns compiled
// (the next build's Step 0 replaces them); the table frees what it still
// holds when the program ends.
struct SlotTable {
  std::vector<pcre2_code*> codes;
  ~SlotTable() {
    for (pcre2_code* code : codes) pcre2_code_free(code);
  }
};

std::vector<pcre2_code*>& Slots() {
  static SlotTable table;
  return table.codes;
}

std::string& LastError() {
  static std::string message;
  return message;
}

pcre2_code* SlotCode(int slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= Slots().size()) return nullptr;
  return Slots()[static_cast<size_t>(slot)];
}

// PCRE2 wants a non-null pointer even for an empty subject.
PCRE2_SPTR Bytes(std::string_view text) {
  return reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : "");
}

}  // namespace

bool RegexCreate(int slot, std::string_view pattern) {
  if (slot < 0) {
    LastError() = "negative slot number";
    return false;
  }
  RegexFree(slot);
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(Bytes(pattern), pattern.size(), 0, &error_code, &error_offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    LastError() = reinterpret_cast<const char*>(message);
    return false;
  }
  if (static_cast<size_t>(slot) >= Slots().size()) Slots().resize(static_cast<size_t>(slot) + 1, nullptr);
  Slots()[static_cast<size_t>(slot)] = code;
  return true;
}

bool RegexIsSet(int slot) { return SlotCode(slot) != nullptr; }

bool RegexMatch(int slot, std::string_view subject) {
  pcre2_code* code = SlotCode(slot);
  if (code == nullptr) return false;
  // A yes-or-no answer needs no captured groups, so one pair of offsets kept
  // per thread serves every pattern (with more groups than that the match
  // still succeeds, with result 0) and no block is made per call.
  struct MatchData {
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    ~MatchData() { pcre2_match_data_free(data); }
  };
  thread_local MatchData kept;
  if (kept.data == nullptr) return false;
  int rc = pcre2_match(code, Bytes(subject), subject.size(), 0, 0, kept.data, nullptr);
  return rc >= 0;
}

std::string RegexReplace(int slot, std::string_view subject, std::string_view replacement) {
  pcre2_code* code = SlotCode(slot);
  if (code == nullptr) return "";
  const uint32_t options =
      PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_LITERAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
  std::string out(subject.size() + replacement.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE length = out.size();
    int rc = pcre2_substitute(code, Bytes(subject), subject.size(), 0, options, nullptr, nullptr,
                              Bytes(replacement), replacement.size(),
                              reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) {
      out.resize(length);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) break;
    out.assign(length + 1, '\0');  // the size PCRE2 asked for
  }
  // A match error (e.g. a limit) leaves the line as it was.
  return std::string(subject);
}

void RegexFree(int slot) {
  pcre2_code* code = SlotCode(slot);
  if (code == nullptr) return;
  pcre2_code_free(code);
  Slots()[static_cast<size_t>(slot)] = nullptr;
}

void RegexFreeAll() {
  for (pcre2_code*& code : Slots()) {
    pcre2_code_free(code);
    code = nullptr;
  }
  Slots().clear();
}

std::string RegexLastError() { return LastError(); }
