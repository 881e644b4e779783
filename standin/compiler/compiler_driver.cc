#include "standin/compiler/compiler_driver.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <ostream>
#include <vector>

#include "standin/compiler/asm_writer.h"
#include "standin/compiler/code_generator.h"
#include "standin/compiler/installation.h"
#include "standin/compiler/known_functions.h"
#include "standin/compiler/parser.h"
#include "standin/compiler/resident_reader.h"
#include "standin/compiler/resident_writer.h"
#include "standin/compiler/tool_runner.h"
#include "standin/compiler/version.h"
#include "standin/library_file.h"

namespace pbc {
namespace {

// Used in two places: as a relative path for -c, so that the file lands in the current working
// directory, and inside the temporary folder as fasm's input.
constexpr char kAsmFileName[] = "purebasic.asm";

// A private folder for the intermediate files, removed with its files.
class TempDir {
 public:
  TempDir() {
    char templ[] = "/tmp/pbcompiler-XXXXXX";
    // mkdtemp replaces the X's in place, so the template has to be a writable array. On failure
    // path_ stays empty, which MakeExecutable tests before using the folder.
    if (mkdtemp(templ)) path_ = templ;
  }
  ~TempDir() {
    if (path_.empty()) return;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // unlink removes no directories and rmdir takes only an empty folder, so the cleanup
        // relies on the files lying flat in this folder.
        if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
      }
      closedir(d);
    }
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string Folder(const std::string& path) {
  // The slash is kept, so a name can be appended directly: "src/a.pb" gives "src/", and "a.pb"
  // gives an empty prefix, the current folder.
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Prints the failure itself; callers only have to return kExitToolError.
bool Write(const std::string& path, const std::string& bytes, std::ostream& out) {
  std::string error;
  if (standin::WriteFileAtomically(path, bytes, &error)) return true;
  out << "Error: " << error << "\n";
  return false;
}

// The linker argument for an imported library path. Relative paths are
// looked up beside the source; a bare file name not found there is left to
// the linker's search path.
bool ImportArgument(const std::string& path, const std::string& source_dir, std::string* arg, std::string* error) {
  // gcc would read an argument with a leading dash as an option, not as a file.
  if (path[0] == '-') {
    *error = "Not a library path: \"" + path + "\"";
    return false;
  }
  if (path[0] == '/') {
    if (!IsRegularFile(path)) {
      *error = "Imported library not found: \"" + path + "\"";
      return false;
    }
    *arg = path;
    return true;
  }
  std::string beside = source_dir + path;
  // The result must not begin with a dash either, which a relative source folder could cause, so
  // "./" goes in front: "src/" and "libx.a" give "./src/libx.a".
  if (IsRegularFile(beside)) {
    *arg = beside[0] == '/' || beside.compare(0, 2, "./") == 0 ? beside : "./" + beside;
    return true;
  }
  // A slash names a definite place, so there is nothing left to search. For a bare name, "-l:"
  // makes the linker look for exactly that file name, adding no "lib" prefix or suffix.
  if (path.find('/') != std::string::npos) {
    *error = "Imported library not found: \"" + path + "\"";
    return false;
  }
  *arg = "-l:" + path;
  return true;
}

// fasm works in a fixed memory area (16 MB unless told); it needs about six
// times its source for a program of many procedures. Give it eight times
// the assembly plus the default, within what its -m option takes.
std::string FasmMemoryKilobytes(size_t assembly_bytes) {
  const size_t kMaxKilobytes = 2000000;
  // The added 1 covers the part of a kilobyte that the division drops. For 1048576 bytes of
  // assembly this is 16384 + 8 * 1025 = 24584.
  size_t kb = 16384 + 8 * (assembly_bytes / 1024 + 1);
  return std::to_string(kb < kMaxKilobytes ? kb : kMaxKilobytes);
}

// Prints the error and returns the exit code, so callers can report and leave in one statement. An
// error whose line is not above 0 is printed without a line.
int CompileError(const Options& options, const pbc::CompileError& e, std::ostream& out) {
  if (e.line > 0) out << "Error in \"" << options.source << "\", Line " << e.line << ": " << e.message << "\n";
  else out << "Error in \"" << options.source << "\": " << e.message << "\n";
  return kExitCompileError;
}

// -r: the resident of the program's constants and structures.
int WriteResident(const Options& options, const Program& program, Target target, std::ostream& out) {
  std::string bytes;
  pbc::CompileError error;
  // Nothing is written until the whole resident is built, so a rejected program cannot leave half
  // a file.
  if (!BuildResident(program, options.unicode, &bytes, &error, target == Target::kX86_64))
    return CompileError(options, error, out);
  out << program.lines.size() << " lines processed.\n";
  if (!Write(options.resident, bytes, out)) return kExitToolError;
  out << "Resident \"" << options.resident << "\" created (" << program.constants.size() << " constants, "
      << program.structures.size() << " structures).\n";
  return kExitOk;
}

// The code generator's options; false when -s names no subsystem folder of
// the installation.
bool CodegenOptionsFor(const Options& options, const std::string& installation, Target target,
                       CodegenOptions* cg, std::ostream& out) {
  cg->unicode = options.unicode;
  cg->thread_safe = options.thread_safe;
  cg->inline_asm = options.inline_asm;
  cg->layout = options.layout;
  cg->target = target;
  if (options.subsystem.empty()) return true;
  const std::string& name = options.subsystem;
  // The name must be one folder directly below subsystems/. "." and ".." would pass the directory
  // test, and a name with a slash could lead elsewhere.
  if (name == "." || name == ".." || name.find('/') != std::string::npos ||
      !IsDirectory(installation + "subsystems/" + name)) {
    out << "Error: the subsystem \"" << name << "\" is not a folder of " << installation << "subsystems/\n";
    return false;
  }
  cg->subsystem = name;
  return true;
}

// The linker arguments of the imported libraries; a library that is not
// found is a compile error at its Import line.
int ImportArguments(const Options& options, const Program& program, const CodegenResult& result,
                    std::vector<std::string>* imports, std::ostream& out) {
  for (const std::string& path : result.import_paths) {
    std::string arg, message;
    if (!ImportArgument(path, Folder(options.source), &arg, &message)) {
      pbc::CompileError e;
      e.message = message;
      // The result carries only paths, so the line is looked up again in the program. The loop
      // does not stop at a match: of several imports of one path, the last gives the line.
      for (const Import& imp : program.imports)
        if (imp.path == path) e.line = imp.line;
      return CompileError(options, e, out);
    }
    imports->push_back(arg);
  }
  return kExitOk;
}

// -e: assembles `text` with fasm and links it with the user libraries, the
// runtime and the imported libraries into the executable.
int MakeExecutable(const Options& options, const std::string& installation, Target target,
                   const Program& program, const CodegenResult& result, const FunctionCatalogue& functions,
                   const std::string& text, std::ostream& out) {
  std::string runtime = installation + "runtime/libpbruntime.a";
  if (!IsRegularFile(runtime)) {
    out << "Error: the runtime library " << runtime << " is missing\n";
    return kExitToolError;
  }
  std::vector<std::string> imports;
  int code = ImportArguments(options, program, result, &imports, out);
  if (code != kExitOk) return code;
  TempDir temp;
  if (temp.path().empty()) {
    out << "Error: cannot create a temporary folder\n";
    return kExitToolError;
  }
  std::string asm_path = temp.path() + "/" + kAsmFileName;
  std::string obj_path = temp.path() + "/purebasic.o";
  if (!Write(asm_path, text, out)) return kExitToolError;
  out << "Creating the executable.\n";
  ToolResult fasm = RunTool({FasmProgram(installation), "-m", FasmMemoryKilobytes(text.size()), asm_path, obj_path});
  if (!fasm.started || fasm.exit_code != 0) {
    out << "Error: the assembler failed" << (fasm.started ? "" : ": " + fasm.error) << "\n" << fasm.output;
    return kExitToolError;
  }
  std::vector<std::string> link = {"gcc", target == Target::kX86_64 ? "-m64" : "-m32", "-no-pie", "-o",
                                   options.executable, obj_path,
                                   "-Wl,-z,noexecstack", "-Wl,--start-group"};
  for (size_t i = 0; i < result.user_libraries.size(); ++i) {
    const UserLibrary* lib = functions.FindUserLibrary(result.user_libraries[i]);
    if (!lib || (lib->archive.empty() && lib->object.empty())) {
      out << "Error: the user library " << result.user_libraries[i] << " holds no code archive\n";
      return kExitToolError;
    }
    if (lib->archive.empty()) {
      std::string object = temp.path() + "/userlib" + std::to_string(i) + ".o";
      if (!Write(object, lib->object, out)) return kExitToolError;
      link.push_back(object);
      continue;
    }
    std::string archive = temp.path() + "/userlib" + std::to_string(i) + ".a";
    if (!Write(archive, lib->archive, out)) return kExitToolError;
    link.push_back(archive);
  }
  link.push_back(runtime);
  link.push_back("-Wl,--end-group");
  link.insert(link.end(), imports.begin(), imports.end());
  ToolResult gcc = RunTool(link);
  if (!gcc.started || gcc.exit_code != 0) {
    out << "Error: the linker failed" << (gcc.started ? "" : ": " + gcc.error) << "\n" << gcc.output;
    return kExitToolError;
  }
  return kExitOk;
}

int Compile(const Options& options, const std::string& installation, Target target, std::ostream& out) {
  std::string source, read_error;
  if (!standin::ReadWholeFile(options.source, &source, &read_error)) {
    out << "Error: cannot read the source file: " << read_error << "\n";
    return kExitCompileError;
  }
  out << "Loading external libraries...\n";
  Program program;
  pbc::CompileError error;
  out << "Starting compilation...\n";
  // As PureBasic does, every compile knows the installed residents' constants and structures.
  const KnownDeclarations residents =
      InstalledResidents(installation, options.unicode, target == Target::kX86_64);
  program.x64 = target == Target::kX86_64;
  if (!ParseProgram(source, &program, &error, residents)) return CompileError(options, error, out);
  if (!options.resident.empty()) return WriteResident(options, program, target, out);

  CodegenOptions cg;
  if (!CodegenOptionsFor(options, installation, target, &cg, out)) return kExitUsage;
  FunctionCatalogue functions;
  functions.AddStandardLibraries();
  functions.AddUserLibraries(installation + "purelibraries/userlibraries/", nullptr);
  CodegenResult result;
  if (!GenerateCode(program, functions, cg, &result, &error)) return CompileError(options, error, out);
  std::string text = RenderAssembly(result.assembly);
  out << program.lines.size() << " lines processed.\n";

  if (!options.executable.empty()) {
    int code = MakeExecutable(options, installation, target, program, result, functions, text, out);
    if (code != kExitOk) return code;
  }
  if (options.commented && !Write(kAsmFileName, text, out)) return kExitToolError;
  out << kSuccessLine << "\n";
  return kExitOk;
}

}  // namespace

int RunCompile(const Options& options, const std::string& installation, std::ostream& out) {
  Target target;
  std::string target_error;
  // The banner below uses `target` before target_ok is checked, so this call has to set it on
  // failure too, as the one in installation.cc does.
  bool target_ok = ReadInstallationTarget(installation, &target, &target_error);
  out << (target == Target::kX86_64 ? kCompilerBanner64 : kCompilerBanner) << "\n";
  int code = kExitToolError;
  if (target_ok) code = Compile(options, installation, target, out);
  else out << "Error: " << target_error << "\n";
  if (code != kExitOk) {
    // Outputs of an earlier run must not pass for the result of this one.
    if (options.commented) unlink(kAsmFileName);
    // Covers every failure code, a usage error included. Only paths requested in this run are
    // removed, and one that does not exist does no harm.
    if (!options.executable.empty()) unlink(options.executable.c_str());
    if (!options.resident.empty()) unlink(options.resident.c_str());
  }
  out.flush();
  return code;
}

}  // namespace pbc
