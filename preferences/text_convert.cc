#include "preferences/text_convert.h"

#include <glib.h>
#include <langinfo.h>
#include <locale.h>

namespace {

// g_convert on the whole text (embedded zero bytes included); false when
// GLib refuses any part of it.
bool Convert(const std::string& text, const char* to, const char* from, std::string* out) {
  // Cleared before `text` is read, so `out` must not be the same string as `text`.
  out->clear();
  if (text.empty()) return true;
  gsize written = 0;
  GError* error = nullptr;
  gchar* result = g_convert(text.data(), static_cast<gssize>(text.size()), to, from, nullptr,
                            &written, &error);
  if (result == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  // The explicit length keeps embedded zero bytes, where a plain C string would end at the first
  // one.
  out->assign(result, written);
  g_free(result);
  return true;
}

std::string ConvertOrKeep(const std::string& text, const char* to, const char* from) {
  std::string out;
  return Convert(text, to, from, &out) ? out : text;
}

}  // namespace

std::string Iso885915ToUtf8(const std::string& text) {
  return ConvertOrKeep(text, "UTF-8", "ISO-8859-15");
}

std::string Utf8ToIso885915(const std::string& text) {
  return ConvertOrKeep(text, "ISO-8859-15", "UTF-8");
}

std::string Latin1ToUtf8(const std::string& text) {
  return ConvertOrKeep(text, "UTF-8", "ISO-8859-1");
}

bool Utf8ToLatin1(const std::string& text, std::string* out) {
  if (Convert(text, "ISO-8859-1", "UTF-8", out)) return true;
  out->clear();
  return false;
}

std::string Latin1ToCharset(const std::string& text, const std::string& charset) {
  if (charset.empty()) return text;
  std::string out;
  // //TRANSLIT: é in an ASCII terminal is "e" where the C library knows a
  // likeness; where it knows none (the "C" locale), "?".
  if (Convert(text, (charset + "//TRANSLIT").c_str(), "ISO-8859-1", &out)) return out;
  gsize written = 0;
  gchar* result = g_convert_with_fallback(text.data(), static_cast<gssize>(text.size()), charset.c_str(),
                                          "ISO-8859-1", "?", nullptr, &written, nullptr);
  if (result == nullptr) return text;
  out.assign(result, written);
  g_free(result);
  return out;
}

std::string TerminalCharset() {
  // The character set of the user's locale, read without changing the
  // program's own locale (which stays "C" for everything else).
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return "";
  std::string charset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return charset;
}
