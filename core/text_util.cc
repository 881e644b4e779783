/*
 * Implements the text and path helpers on plain bytes, without looking at the disk. The functions
 * that return a string_view point into the caller's text, so that text must outlive the result;
 * the others return a string of their own.
 */
#include "core/text_util.h"

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

std::string_view TrimBlanks(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return text.substr(begin, end - begin);
}

std::string_view FilePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view FileExtension(std::string_view path) {
  const std::string_view file = FilePart(path);
  const size_t dot = file.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1);
}

std::string_view FileBaseName(std::string_view path) {
  const std::string_view file = FilePart(path);
  // Without a dot rfind gives npos, and substr then takes the whole file part.
  return file.substr(0, file.rfind('.'));
}

std::string WithTrailingSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string_view FolderPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  // An empty `from` would be found at `start` again and again without moving on, so the text is
  // copied unchanged instead.
  while (!from.empty()) {
    const size_t at = text.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out.append(to);
    // Continues behind the match in the source, so inserted text is not searched: "aaa" with "aa"
    // replaced by "b" gives "ba".
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}
