// Test support: the function names that the user-library pipeline's catalogue
// reader takes from a library file, written here step by step after that
// reader's rules and independently of standin/library_file.cc, so that the
// writers are checked against the reader and not against themselves.
#ifndef QUILLON_STANDIN_CATALOGUE_READER_FOR_TEST_H_
#define QUILLON_STANDIN_CATALOGUE_READER_FOR_TEST_H_

#include <cstdint>
#include <string>
#include <vector>

// Standard and user library files.
inline std::vector<std::string> CatalogueNamesForTest(const std::string& f) {
  std::vector<std::string> names;
  const long long n = static_cast<long long>(f.size());
  auto tag = [&](long long at, const char* t) {
    return at >= 0 && at + 4 <= n && f.compare(static_cast<size_t>(at), 4, t) == 0;
  };
  if (n < 20 || !tag(0, "ERUP") || !tag(8, "3BIL") || !tag(16, "LIB3")) return names;
  auto byte = [&](long long at) { return static_cast<uint8_t>(f[static_cast<size_t>(at)]); };
  // Moves p past a zero-terminated text starting at p, onto its zero.
  auto text_end = [&](long long p) -> long long {
    while (p < n && byte(p) != 0) ++p;
    return p < n ? p : -1;
  };
  long long p = text_end(20);
  if (p < 0) return names;
  p += 2;
  for (int list = 0; list < 2; ++list) {
    if (p >= n) return names;
    int count = static_cast<int8_t>(byte(p));
    if (count == 0) {
      p += 1;
    } else {
      for (int i = 0; i < count; ++i) {
        p = text_end(p + 1);
        if (p < 0) return names;
      }
      p += list == 0 ? 2 : 1;
    }
    if (list == 0) {
      p = text_end(p);
      if (p < 0) return names;
      p += 1;
    }
  }
  while (p < n && !tag(p, "ERUP") && !tag(p + 8, "1TAD")) {
    long long end = text_end(p);
    if (end < 0) break;
    names.push_back(f.substr(static_cast<size_t>(p), static_cast<size_t>(end - p)));
    p = end + 1;
    if (p >= n) break;
    p += static_cast<int8_t>(byte(p)) + 5;
    while (p < n && byte(p) == 0) ++p;
    if (p < n && byte(p) == '(') {
      end = text_end(p);
      if (end < 0) break;
      p = end + 1;
    }
  }
  return names;
}

// Platform library files.
inline std::vector<std::string> PlatformNamesForTest(const std::string& f) {
  std::vector<std::string> names;
  const long long n = static_cast<long long>(f.size());
  if (n <= 0) return names;
  long long pos = 0;
  int zeros = 0;
  while (pos + 1 < n && zeros < 2) {
    if (f[static_cast<size_t>(pos)] == '\0') ++zeros;
    ++pos;
  }
  if (pos < n - 2) pos += 2;
  while (pos < n) {
    long long start = pos;
    while (pos < n && f[pos] != '\0' && f[pos] != '\r' && f[pos] != '\n') ++pos;
    names.push_back(f.substr(static_cast<size_t>(start), static_cast<size_t>(pos - start)));
    if (pos < n) pos += (f[pos] == '\r' && pos + 1 < n && f[pos + 1] == '\n') ? 2 : 1;
    if (pos < n - 2) pos += 2;
    else break;
  }
  return names;
}

#endif  // QUILLON_STANDIN_CATALOGUE_READER_FOR_TEST_H_
