#include "userlib/link_check.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include "core/build_log.h"
#include "core/held_folder.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "core/sentence.h"
#include "core/text_ids.h"
#include "core/work_dirs.h"
#include "userlib/elf_symbols.h"
#include "userlib/function_catalogue.h"
#include "userlib/remove_asm_code.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/symbol_model.h"

namespace {

constexpr size_t kMostReported = 20;
// Library files larger than this are not read for an archive.
constexpr long long kLargestLibraryFile = 256LL * 1024 * 1024;

// The file at `path` whole, reached as OpenWorkFileForRead reaches it: an
// object of the build through the held project folder, whatever its path
// leads to by now.
bool ReadRegularFile(const HeldFolder& project, const std::string& path, std::string& bytes) {
  const int fd = OpenWorkFileForRead(project, path);
  if (fd < 0) return false;
  struct stat info;
  bool read_whole = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kLargestLibraryFile;
  if (read_whole) {
    bytes.assign(static_cast<size_t>(info.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
  }
  close(fd);
  return read_whole;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> entries;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") entries.push_back(folder + name);
  }
  closedir(dir);
  return entries;
}

}  // namespace

std::vector<std::string> InstallationDefinitions(const std::string& purebasic_path) {
  std::vector<std::string> names;
  if (purebasic_path.empty()) return names;
  for (const char* folder :
       {"runtime/", "purelibraries/", "purelibraries/linux/", "purelibraries/userlibraries/"}) {
    for (const std::string& path : FolderEntries(purebasic_path + folder)) {
      std::string bytes;
      if (!ReadRegularFile(HeldFolder(), path, bytes)) continue;
      // A library file may carry its archive after its own records.
      const size_t archive = bytes.find("!<arch>\n");
      if (archive != std::string::npos)
        ReadArchiveDefinitions(std::string_view(bytes).substr(archive), names);
    }
  }
  return names;
}

int32_t Quillon_Userlib_Step3_CheckLinks(Build& build) {
  struct Object {
    std::string file;
    std::vector<std::string> undefined;
  };
  std::vector<Object> objects;
  std::unordered_set<std::string> defined;
  build.object_bytes.clear();
  for (const DLLFunction& entry : Analysis(build).functions) {
    std::string path = build.settings.obj_dir + entry.name + ".o";
    std::string bytes;
    ObjectSymbols symbols;
    if (!ReadRegularFile(build.project_folder, path, bytes) || !ReadObjectSymbols(bytes, symbols)) continue;
    for (std::string& name : symbols.defined) defined.insert(std::move(name));
    objects.push_back(Object{entry.name + ".o", std::move(symbols.undefined)});
    // Read now, after the object was noted as the one its run made: the
    // archive still checks that it is, so the bytes are the file's own.
    build.object_bytes.insert_or_assign(std::move(path), std::move(bytes));
  }
  const AsmSymbolModel& model = SymbolModelOfTheAssembly(Analysis(build));
  auto accounted = [&](const std::string& name) {
    // The init function's call is the runtime's, which every installation has.
    return defined.count(name) != 0 || model.extrn_set.contains(name) || name == "SYS_InitString";
  };
  std::vector<std::pair<std::string, std::string>> missing;  // file, symbol
  for (const Object& object : objects) {
    for (const std::string& name : object.undefined) {
      if (!accounted(name)) missing.emplace_back(object.file, name);
    }
  }
  if (missing.empty()) return kResultStepDone;
  // Only now the installation: reading its libraries costs more than the
  // rest of the check.
  std::unordered_set<std::string> installed;
  for (std::string& name : InstallationDefinitions(build.settings.tools.purebasic_dir))
    installed.insert(std::move(name));
  std::vector<std::pair<std::string, std::string>> unresolved;
  for (auto& item : missing) {
    if (installed.count(item.second) != 0) continue;
    if (!FindFunctionLibrary(Analysis(build).catalogue, ExtrnLookupName(item.second)).empty()) continue;
    unresolved.push_back(std::move(item));
  }
  if (unresolved.empty()) return kResultStepDone;
  std::string detail = InBuildLanguage(build, Sentence(kTextUndefinedSymbols)) + "\n";
  for (size_t k = 0; k < unresolved.size() && k < kMostReported; ++k) {
    detail +=
        "  " +
        InBuildLanguage(build, Sentence(kTextFileUsesSymbol, {unresolved[k].first, unresolved[k].second})) +
        "\n";
  }
  if (unresolved.size() > kMostReported) {
    const Sentence more(kTextMoreSymbols, {std::to_string(unresolved.size() - kMostReported)});
    detail += "  " + InBuildLanguage(build, more) + "\n";
  }
  build.log.Line("Link check: symbols that nothing defines", kLogTargetLog, 2);
  for (const auto& item : unresolved) build.log.Line(item.first + " uses " + item.second, kLogTargetLog, 4);
  build.error_detail = detail;
  return kResultSymbolUndefined;
}
