#include "standin/compiler/known_functions.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "standin/compiler/lexer.h"
#include "standin/library_file.h"
#include "standin/stdlib_table.h"

namespace pbc {
namespace {

// Parameter types as the table's help text shows them: "Name$" is a string,
// anything else a long; "[...]" marks the optional ones.
std::vector<uint8_t> ParamsFromHelp(const char* help, int count) {
  // The result has exactly `count` entries whatever the text says: "(Text$, [Size])" with a count
  // of 2 gives a string and an optional long, and with a count of 3 a further optional long.
  std::vector<uint8_t> params;
  std::string text = help;
  size_t open = text.find('('), close = text.find(')');
  std::string list = open != std::string::npos && close != std::string::npos && close > open
                         ? text.substr(open + 1, close - open - 1)
                         : std::string();
  // Never reset, so each parameter after the first "[" is optional too.
  bool optional = false;
  size_t start = 0;
  for (int i = 0; i < count; ++i) {
    size_t comma = list.find(',', start);
    std::string item = start <= list.size() ? list.substr(start, comma == std::string::npos ? std::string::npos : comma - start)
                                            : std::string();
    if (item.find('[') != std::string::npos) optional = true;
    item.erase(std::remove_if(item.begin(), item.end(), [](char c) { return c == '[' || c == ']' || c == ' '; }),
               item.end());
    uint8_t type = !item.empty() && item.back() == '$' ? standin::kTypeString : standin::kTypeLong;
    params.push_back(optional ? static_cast<uint8_t>(type | standin::kTypeOptional) : type);
    // One past the end marks the list as used up; later rounds then see an empty item, which
    // counts as a long.
    start = comma == std::string::npos ? list.size() + 1 : comma + 1;
  }
  return params;
}

}  // namespace

void FunctionCatalogue::Add(KnownFunction f) {
  std::string key = Lower(f.name);
  // An installed user library does not shadow a standard function.
  if (functions_.count(key) && !functions_[key].user_library) return;
  functions_[key] = std::move(f);
}

void FunctionCatalogue::AddStandardLibraries() {
  for (const standin::StdFunction& s : standin::kStdFunctions) {
    KnownFunction f;
    f.name = s.name;
    f.symbol = std::string("PB_") + s.name;
    f.library = s.library;
    f.params = ParamsFromHelp(s.help, s.params);
    f.available = s.in_runtime;
    Add(std::move(f));
  }
}

void FunctionCatalogue::AddUserLibraries(const std::string& dir, std::vector<std::string>* skipped) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (const std::string& name : names) {
    std::string path = folder + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string bytes, error;
    standin::LibraryContent content;
    if (!standin::ReadWholeFile(path, &bytes, &error) || !standin::ParseLibraryFile(bytes, &content, &error)) {
      if (skipped) skipped->push_back(name);
      continue;
    }
    UserLibrary lib;
    lib.file_name = name;
    lib.needs = content.purebasic_libraries;
    for (const standin::DataChunk& chunk : content.data)
      if (chunk.tag == standin::kChunkArchive) lib.archive = chunk.bytes;
      else if (chunk.tag == standin::kChunkObject)
        lib.object = chunk.bytes;
    for (const standin::LibraryFunction& lf : content.functions) {
      if (lf.return_type == standin::kTypeInitFunction) lib.init_functions.push_back(lf.name);
      if (lf.return_type == standin::kTypeInitFunction || lf.return_type == standin::kTypeEndFunction) continue;
      KnownFunction f;
      f.name = lf.name;
      f.symbol = "PB_" + lf.name;
      f.library = name;
      f.params = lf.params;
      f.return_type = lf.return_type;
      f.cdecl = (lf.calling & standin::kCDecl) != 0;
      // Whether a CDecl command of an assembly library without StdCall takes
      // its first argument in eax is not known: it gets all on the stack.
      f.first_in_eax =
          (lf.flags & standin::kFunctionFlagAssembly) != 0 || (content.assembly && lf.calling == 0);
      f.indirect = (lf.flags & standin::kFunctionFlagVirtual) != 0;
      f.user_library = true;
      Add(std::move(f));
    }
    user_libraries_[Lower(name)] = std::move(lib);
  }
}

const KnownFunction* FunctionCatalogue::Find(const std::string& name) const {
  auto it = functions_.find(Lower(name));
  return it == functions_.end() ? nullptr : &it->second;
}

const UserLibrary* FunctionCatalogue::FindUserLibrary(const std::string& file_name) const {
  auto it = user_libraries_.find(Lower(file_name));
  return it == user_libraries_.end() ? nullptr : &it->second;
}

}  // namespace pbc
