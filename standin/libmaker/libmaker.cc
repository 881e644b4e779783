#include "standin/libmaker/libmaker.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <set>

#include "standin/archive_symbols.h"
#include "standin/library_file.h"
#include "standin/libmaker/descriptor.h"

namespace standin {
namespace {

constexpr char kUsage[] =
    "usage: pblibrarymaker [/To \"DIR\"] [/CONSTANT NAME[=VALUE]]... [/NOUNICODEWARNING]\n"
    "                      [/ALL] [/COMPRESSED] \"DESCRIPTOR\"\n"
    "  Builds the user library described by DESCRIPTOR from the archive beside it\n"
    "  (the library name with blanks as \"_\", plus \".a\"; \".o\" for an OBJ\n"
    "  library) and installs it as DIR + the library name in lower case.\n"
    "  /To DIR             destination folder (default: the installation's\n"
    "                      purelibraries/userlibraries/)\n"
    "  /CONSTANT NAME      a constant for the descriptor's CompilerIf blocks\n"
    "                      (NAME=0 gives it the value 0, which a CompilerIf takes\n"
    "                      as not set)\n"
    "  /NOUNICODEWARNING   no warning for a library without Unicode functions\n"
    "  /ALL, /COMPRESSED   accepted; they change nothing here\n"
    "  /?                  this text\n";

// The caller's runner has split the command line already; a path may still
// arrive with the double quotes that surrounded it.
std::string Unquote(const std::string& arg) {
  // At least two characters are required, so a lone quote stays as it is. One pair is removed: "a
  // b" with its quotes has five characters and becomes the three of a b.
  if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') return arg.substr(1, arg.size() - 2);
  return arg;
}

bool IsOption(const std::string& arg, const char* option) { return strcasecmp(arg.c_str(), option) == 0; }

// Changes only A to Z and ignores the locale, so the bytes of a multi-byte character pass through
// as they are.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// stat follows symbolic links, so a link to a folder counts as a folder; a path that cannot be
// examined does not.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The members of the library's archive, or the object of an OBJ library as
// its only member.
bool ReadLibraryCode(const std::string& bytes, bool object, const std::string& object_name,
                     std::vector<ArchiveMember>* members, std::string* error) {
  if (!object) return ReadArchiveMembers(bytes, members, error);
  ArchiveMember member;
  member.name = object_name;
  if (!ReadElfDefinedSymbols(bytes, &member.defined, &member.elf, error)) return false;
  if (!member.elf) {
    *error = "not an ELF object";
    return false;
  }
  member.elf64 = bytes.size() > 4 && bytes[4] == 2;
  members->push_back(std::move(member));
  return true;
}

}  // namespace

// Empty text is passed on rather than joined, since joining would give a path relative to the
// working folder. RunLibraryMaker reports it when there is no /To.
std::string DefaultUserLibraryDir() {
  std::string installation = OwnInstallationDir();
  return installation.empty() ? std::string() : installation + "purelibraries/userlibraries/";
}

std::string OwnInstallationDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminating zero, so the text is built from the returned length. Cutting at
  // the last two slashes then turns /opt/pb/compilers/pblibrarymaker into /opt/pb/.
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return std::string();
  std::string folder = exe.substr(0, slash);
  slash = folder.rfind('/');
  if (slash == std::string::npos) return std::string();
  return folder.substr(0, slash + 1);
}

int RunLibraryMaker(const std::vector<std::string>& raw_args, const std::string& default_dir,
                    std::ostream& out, std::ostream& err, ObjectClass objects) {
  std::string to_dir, descriptor_path;
  bool have_to = false, no_unicode_warning = false;
  std::vector<DescriptorConstant> constants;
  for (size_t i = 0; i < raw_args.size(); ++i) {
    std::string arg = Unquote(raw_args[i]);
    if (arg.empty()) continue;
    if (IsOption(arg, "/?")) {
      out << kUsage;
      return kLibMakerOk;
    }
    if (IsOption(arg, "/To")) {
      if (i + 1 >= raw_args.size() || Unquote(raw_args[i + 1]).empty()) {
        err << "pblibrarymaker: /To needs a destination folder\n" << kUsage;
        return kLibMakerUsage;
      }
      to_dir = Unquote(raw_args[++i]);
      have_to = true;
    } else if (IsOption(arg, "/CONSTANT")) {
      if (i + 1 >= raw_args.size() || Unquote(raw_args[i + 1]).empty()) {
        err << "pblibrarymaker: /CONSTANT needs a constant name\n" << kUsage;
        return kLibMakerUsage;
      }
      const std::string constant = Unquote(raw_args[++i]);
      const size_t equals = constant.find('=');
      constants.push_back({constant.substr(0, equals),
                           equals == std::string::npos ? std::string("1") : constant.substr(equals + 1)});
    } else if (IsOption(arg, "/NOUNICODEWARNING")) {
      no_unicode_warning = true;
    } else if (IsOption(arg, "/ALL") || IsOption(arg, "/COMPRESSED")) {
      // Every library is made from its own descriptor, uncompressed.
    } else if (!descriptor_path.empty()) {
      err << "pblibrarymaker: more than one descriptor given (\"" << descriptor_path << "\" and \""
          << arg << "\")\n" << kUsage;
      return kLibMakerUsage;
    } else {
      descriptor_path = arg;
    }
  }
  if (descriptor_path.empty()) {
    err << "pblibrarymaker: no descriptor given\n" << kUsage;
    return kLibMakerUsage;
  }

  std::string text, error;
  if (!ReadWholeFile(descriptor_path, &text, &error)) {
    err << "pblibrarymaker: no descriptor: " << error << "\n";
    return kLibMakerDescriptor;
  }
  Descriptor desc;
  if (!ParseDescriptor(text, constants, &desc, &error)) {
    err << "pblibrarymaker: " << descriptor_path << ": " << error << "\n";
    return kLibMakerDescriptor;
  }

  // The library is named after its descriptor file, "Math Tools.desc" giving
  // "Math Tools", and its archive sits beside it as "Math_Tools.a".
  size_t slash = descriptor_path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : descriptor_path.substr(0, slash + 1);
  std::string name = descriptor_path.substr(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  if (name.empty() || name == "." || name == "..") {
    err << "pblibrarymaker: " << descriptor_path << ": cannot take a library name from this file name\n";
    return kLibMakerDescriptor;
  }
  std::string prefix = name;
  for (char& c : prefix)
    if (c == ' ') c = '_';
  const std::string archive_path = folder + prefix + (desc.object ? ".o" : ".a");

  std::string archive;
  if (!ReadWholeFile(archive_path, &archive, &error)) {
    err << "pblibrarymaker: no " << (desc.object ? "object" : "archive") << " for library \"" << name
        << "\": " << error << "\n";
    return kLibMakerArchive;
  }
  std::vector<ArchiveMember> members;
  if (!ReadLibraryCode(archive, desc.object, prefix + ".o", &members, &error)) {
    err << "pblibrarymaker: " << archive_path << ": " << error << "\n";
    return kLibMakerArchive;
  }
  // A 32-bit library in a 64-bit installation (or the other way round) would
  // only fail later, when a program links it.
  for (const ArchiveMember& m : members) {
    if (!m.elf || objects == ObjectClass::kAny || m.elf64 == (objects == ObjectClass::kElf64)) continue;
    err << "pblibrarymaker: " << archive_path << ": member " << m.name << " is a "
        << (m.elf64 ? "64-bit (ELF64)" : "32-bit (ELF32)") << " object, but this installation is "
        << (objects == ObjectClass::kElf64 ? "64-bit (x86-64)" : "32-bit (x86)")
        << "; build the library with the matching compiler\n";
    return kLibMakerArchive;
  }
  std::set<std::string> defined;
  for (const ArchiveMember& m : members) defined.insert(m.defined.begin(), m.defined.end());
  bool missing = false;
  for (const DescriptorFunction& f : desc.functions) {
    // Every function of the chain, since a call picks one by its argument
    // count and links against that one.
    const size_t places = ChainArgumentCounts(f.params).size();
    for (size_t place = 0; place < places; ++place) {
      const std::string symbol = ChainSymbol(f.name, place);
      if (defined.count(symbol) != 0) continue;
      err << "pblibrarymaker: " << archive_path << ": no member defines " << symbol << " (function " << f.name
          << (place == 0 ? std::string() : ", variant " + std::to_string(place + 1)) << ", descriptor line "
          << f.line << ")\n";
      missing = true;
    }
  }
  if (missing) return kLibMakerArchive;

  std::string dir = have_to ? to_dir : default_dir;
  if (dir.empty()) {
    err << "pblibrarymaker: cannot find the installation's user-library folder; give /To\n";
    return kLibMakerInstall;
  }
  if (dir.back() != '/') dir += '/';
  if (!IsDirectory(dir)) {
    err << "pblibrarymaker: the destination folder \"" << dir << "\" does not exist\n";
    return kLibMakerInstall;
  }

  LibraryContent lib;
  lib.name = name;
  lib.assembly = desc.assembly;
  lib.system_libraries = desc.system_libraries;
  lib.help_name = desc.help_name;
  lib.purebasic_libraries = desc.purebasic_libraries;
  bool unicode = false;
  for (const DescriptorFunction& f : desc.functions) {
    LibraryFunction fn;
    fn.name = f.name;
    fn.params = f.params;
    fn.return_type = f.return_type;
    fn.calling = f.calling;
    fn.flags = f.flags;
    fn.help = f.help;
    unicode = unicode || (f.flags & kFunctionFlagUnicode) != 0;
    lib.functions.push_back(std::move(fn));
  }
  lib.data.push_back({kChunkDescriptor, text});
  lib.data.push_back({desc.object ? kChunkObject : kChunkArchive, archive});
  std::string bytes;
  if (!BuildLibraryFile(lib, &bytes, &error)) {
    err << "pblibrarymaker: " << descriptor_path << ": " << error << "\n";
    return kLibMakerDescriptor;
  }
  const std::string installed = dir + LowerAscii(name);
  if (!WriteFileAtomically(installed, bytes, &error)) {
    err << "pblibrarymaker: " << error << "\n";
    return kLibMakerInstall;
  }

  if (!unicode && !no_unicode_warning)
    out << "Warning: no function of \"" << name << "\" is marked Unicode\n";
  out << "Installed user library \"" << name << "\" as \"" << installed << "\" ("
      << desc.functions.size() << (desc.functions.size() == 1 ? " function" : " functions") << ")\n";
  for (const DescriptorFunction& f : desc.functions) out << "  " << f.name << " " << f.help << "\n";
  return kLibMakerOk;
}

}  // namespace standin
