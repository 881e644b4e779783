#include "userlib/step4.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/build_log.h"
#include "core/build_preparation.h"
#include "core/held_folder.h"
#include "core/process.h"
#include "core/result_codes.h"
#include "core/start_refusal.h"
#include "core/tool_disk_full.h"
#include "core/build.h"
#include "core/sentence.h"
#include "core/text_ids.h"
#include "core/work_dirs.h"
#include "core/write_failure.h"
#include "core/text_util.h"
#include "userlib/ar_archive.h"
#include "userlib/imported_archive.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/step3.h"

namespace {

// Whole-file write; false when the file cannot be created or not every byte
// reached it, so that a short descriptor is never handed on. `error` gets
// the errno of the failure.
bool WriteWholeFile(const HeldFolder& project, const std::string& path, const std::string& text, int* error) {
  FILE* file = OpenWorkFileForWrite(project, path);
  if (file == nullptr) {
    *error = errno;
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  *error = written ? 0 : errno;
  if (std::fclose(file) != 0) {
    if (written) *error = errno;
    return false;
  }
  return written;
}

// Puts import `n` into the object folder: the members of a static library
// each as a member of the library's archive, an object as one; the files
// made are added to `copies`. The entry then names the first file made.
int32_t PackImportedLibrary(Build& build, size_t n, std::vector<std::string>& copies) {
  std::string& import = Analysis(build).imports_used[n];
  const std::string prefix = "ImportedLib_" + std::to_string(n);
  std::vector<std::string> written;
  Sentence error;
  build.log.Line("IN  > " + import, kLogTargetLog, 4);
  const PackOutcome outcome = PackImport(build.project_folder, import, build.settings.obj_dir, prefix,
                                         std::string(FileExtension(import)), &written, &error);
  switch (outcome) {
    case PackOutcome::kPacked:
      break;
    case PackOutcome::kNotCopied:
    case PackOutcome::kDiskFull:
      build.log.Line(SetErrorDetail(build, error), kLogTargetLog, 0);
      return outcome == PackOutcome::kDiskFull ? kResultDiskFull : kResultImportNotCopied;
    case PackOutcome::kNotPackable:
      build.log.Line(SetErrorDetail(build, error), kLogTargetLog, 0);
      return kResultImportNotPackable;
  }
  for (const std::string& path : written) build.log.Line("OUT > " + path, kLogTargetLog, 4);
  copies.insert(copies.end(), written.begin(), written.end());
  if (!written.empty()) import = written.front();
  return kResultStepDone;
}

}  // namespace

std::string BuildDescriptorText(Build& build) {
  const LibraryAnalysis& analysis = Analysis(build);
  std::string text;
  auto line = [&text](const std::string& content) {
    text += content;
    text += '\n';
  };
  line("; Langage used to code the library");
  line("ASM");
  line("");
  line("; Number of Libraries than the library need");
  line(std::to_string(analysis.dlls_used.size()));
  for (const std::string& library : analysis.dlls_used) line(library);
  line("");
  line("; Library Type");
  line("LIB");
  line("");
  line("; PureBasic library needed by the library");
  size_t needed = std::count_if(analysis.libs_used.begin(), analysis.libs_used.end(),
                                [](const std::string& name) { return name != "glibc"; });
  line(std::to_string(needed));
  for (const std::string& library : analysis.libs_used) {
    if (library != "glibc") line(library);
  }
  line("");
  line("; Help directory name");
  line(build.settings.help_file);
  line("");
  line("; Library functions");
  for (const DLLFunction& function : analysis.functions) {
    if (function.in_descriptor != 1 || function.is_dll != 1) continue;
    const std::string names = function.params_clean +
                              (function.params_clean.empty() || function.chain_clean.empty() ? "" : ", ") +
                              function.chain_clean;
    std::string signature = function.name + function.param_types + function.chain_types + ", (" + names + ")";
    if (!function.description.empty()) signature += " - " + function.description;
    line(signature);
    line(function.return_type + " | " + function.calling_convention + function.flags);
  }
  return text;
}

LibraryEntryFunctions DescribedEntryFunctions(const LibraryAnalysis& analysis) {
  LibraryEntryFunctions entry;
  for (const DLLFunction& function : analysis.functions) {
    if (function.in_descriptor != 1 || function.is_dll != 1) continue;
    if (function.return_type == "InitFunction") entry.init.push_back(function.name);
    if (function.return_type == "EndFunction") entry.end.push_back(function.name);
  }
  return entry;
}

// A folder that cannot be opened gives an empty list, the same as an empty folder. `dir` must end
// with a slash, because names are appended to it directly for stat.
std::vector<std::string> ArchiveMemberNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return names;
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    // The listing's own type saves a stat per file where the file system
    // gives it; a link is followed as before.
    if (entry->d_type == DT_DIR) continue;
    struct stat info;
    // Links and entries of unknown type get here: a link to a directory or one whose target is
    // missing is dropped, while a link to a file is kept.
    if (entry->d_type != DT_REG && (stat((dir + name).c_str(), &info) != 0 || S_ISDIR(info.st_mode))) continue;
    names.push_back(name);
  }
  closedir(listing);
  // std::string compares its bytes as unsigned values, which is byte order.
  std::sort(names.begin(), names.end());
  return names;
}

int32_t ChooseArchiveMembers(Build& build, const std::vector<std::string>& copies,
                             std::vector<std::string>* members) {
  std::vector<std::string> made;
  for (const DLLFunction& entry : Analysis(build).functions)
    made.push_back(build.settings.obj_dir + entry.name + ".o");
  made.insert(made.end(), copies.begin(), copies.end());
  const bool held =
      build.project_folder.held() && !made.empty() && !HeldRelativePath(build, made.front()).empty();
  if (!held) {
    // Nothing held to tell the build's own files by: what the folder holds,
    // read as it is now.
    build.object_bytes.clear();
    for (const std::string& name : ArchiveMemberNames(build.settings.obj_dir))
      members->push_back(build.settings.obj_dir + name);
    return kResultStepDone;
  }
  for (const std::string& copy : copies) build.project_folder.Note(HeldRelativePath(build, copy));
  // Exactly the files the build made, by name, each still the one it made;
  // anything else in the object folder stays out.
  for (const std::string& path : made) {
    if (!build.project_folder.IsAsNoted(HeldRelativePath(build, path))) {
      build.log.Line(SetErrorDetail(build, Sentence(kTextNotTheFileMade, {path}), "  ", "\n"), kLogTargetLog,
                     0);
      return kResultArchiveNotMade;
    }
  }
  std::sort(made.begin(), made.end());
  made.erase(std::unique(made.begin(), made.end()), made.end());
  *members = std::move(made);
  return kResultStepDone;
}

int32_t Quillon_Userlib_Step4(Build& build) {
  // The objects read after assembling serve this step alone, whichever way
  // it ends.
  struct Release {
    Build& build;
    ~Release() { build.object_bytes.clear(); }
  } release{build};
  build.log.Line("Creating descriptor file", kLogTargetLog, 2);

  std::erase(Analysis(build).libs_used, std::string("glibc"));
  const std::string descriptor = BuildDescriptorText(build);
  build.entry_functions = DescribedEntryFunctions(Analysis(build));
  if (int error = 0;
      !WriteWholeFile(build.project_folder, build.settings.descriptor_file, descriptor, &error)) {
    // A full disk is said as such; any other cause keeps the result alone.
    if (IsDiskFull(error)) {
      const Sentence why(kTextCannotBeWritten, {build.settings.descriptor_file, WriteFailureText(error)});
      build.log.Line(SetErrorDetail(build, why, "  ", "\n"), kLogTargetLog, 0);
    }
    return kResultDescriptorNotWritten;
  }
  build.log.Line(descriptor, kLogTargetLog, 2);

  build.log.Line("Working on Import", kLogTargetLog, 2);
  std::vector<std::string> copies;
  for (size_t n = 0; n < Analysis(build).imports_used.size(); ++n) {
    const int32_t packed = PackImportedLibrary(build, n, copies);
    if (packed != 0) return packed;
  }

  build.log.Line("Creating archive", kLogTargetLog, 2);
  const std::string archive = build.settings.lib_dir + LibraryPrefix(build.settings) + ".a";
  std::vector<std::string> members;
  const int32_t chosen = ChooseArchiveMembers(build, copies, &members);
  if (chosen != 0) return chosen;
  const int32_t still = CheckProjectFolderStillHeld(build);
  if (still != 0) return still;
  return MakeArchive(build, ArchiverProgram(build), archive, members);
}

std::string ArchiverProgram(Build& build) {
  return build.settings.tools.archiver.empty() ? kDefaultArchiver : build.settings.tools.archiver;
}

std::vector<std::string> ArchiverArguments(const std::string& archive, const std::vector<std::string>& members) {
  std::vector<std::string> args = {"rcsD", archive};
  args.insert(args.end(), members.begin(), members.end());
  return args;
}

int32_t MakeArchive(Build& build, const std::string& program, const std::string& archive,
                    const std::vector<std::string>& members) {
  const std::vector<std::string> args = ArchiverArguments(archive, members);
  std::vector<std::string> command = {program};
  command.insert(command.end(), args.begin(), args.end());
  std::string shown;
  for (const std::string& word : command) {
    if (!shown.empty()) shown += ' ';
    shown += ShellQuote(word);
  }
  // The script always remakes the archive with the archiver.
  build.log.Command(shown, command, kLogTargetBoth, 4);

  // A fresh archive: members of an archive left from before must not stay,
  // and the archiver would write through a link planted at its path.
  ClearWorkFileEntry(build.project_folder, archive);
  // Quillon writes the archive itself only in place of the default
  // archiver; one the user configured is run, and judged, as given.
  Sentence error;
  const bool own_writer = program == kDefaultArchiver;
  switch (own_writer ? WriteArArchive(build.project_folder, archive, members, &error, &build.object_bytes)
                     : ArchiveWriteOutcome::kNotHandled) {
    case ArchiveWriteOutcome::kWritten:
      build.log.Line("Written by Quillon, the same bytes as the command above", kLogTargetLog, 4);
      return FileSize(build.project_folder, archive) == 0 ? kResultArchiveEmpty : 0;
    case ArchiveWriteOutcome::kFailed:
      build.log.Line(SetErrorDetail(build, error, "  ", "\n"), kLogTargetLog, 0);
      // Written in place of the archiver: a full disk is the archiver's
      // failure as the user sees it, with the same result.
      if (const int32_t full = JudgeToolOnFullDisk(build, kTextArchiverDiskFull, {program, archive},
                                                   {std::string(FolderPart(archive))}, build.error_detail))
        return full;
      return kResultArchiveNotMade;
    case ArchiveWriteOutcome::kNotHandled:
      break;  // a member the archiver must index itself
  }

  // The archiver gets the held folder and its paths through it, as fasm
  // does: whatever is done to the project folder's path, it packs the
  // objects checked and writes the archive into the folder held. (Its
  // output is read with the ordinary paths put back.)
  if (int32_t still = CheckProjectFolderStillHeld(build)) return still;
  const HeldFolder& project = build.project_folder;
  std::vector<std::string> tool_args = args;
  for (std::string& arg : tool_args) arg = project.ForTool(arg);
  Process* ar = ProcessStart(program, tool_args, "",
                             kProgramOpen | kProgramRead | kProgramError | kProgramWait, {}, project.fd());
  if (ar == nullptr) {
    // The system refused a process or a pipe: the archiver's path is not the cause.
    if (const int refusal = ProcessLastStartError(); IsSystemRefusal(refusal)) {
      build.log.Line(SetErrorDetail(build, SystemRefusalText(program, refusal)), kLogTargetLog, 0);
      return kResultToolRefusedBySystem;
    }
    build.log.Line(SetErrorDetail(build, Sentence(kTextArchiverNotStarted, {program}), "  ", "\n"),
                   kLogTargetLog, 0);
    return kResultArchiveNotMade;
  }
  CollectedStreams streams = CollectOutputAndError(ar);
  const int status = ProcessExitCode(ar);
  ProcessClose(ar);
  streams.output = project.AsNamed(std::move(streams.output));
  streams.error = project.AsNamed(std::move(streams.error));
  if (!streams.output.empty()) build.log.Line(streams.output, kLogTargetLog, 0);
  if (!streams.error.empty()) build.log.Line(streams.error, kLogTargetLog, 0);
  build.log.Line(std::to_string(status), kLogTargetLog, 4);

  const long long size = FileSize(project, archive);
  // An archiver on a full disk fails, or leaves an archive cut short or empty.
  if (status != 0 || size <= 0) {
    if (const int32_t full = JudgeToolOnFullDisk(build, kTextArchiverDiskFull, {program, archive},
                                                 {std::string(FolderPart(archive))}, streams.error))
      return full;
  }
  if (status != 0) {
    SetErrorDetail(build, Sentence(kTextToolExitStatus, {program, std::to_string(status)}), "  ",
                   "\n" + streams.error);
    return kResultArchiveNotMade;
  }
  if (size < 0) {
    SetErrorDetail(build, Sentence(kTextNoArchiveMade, {program, archive}), "  ", "\n" + streams.error);
    return kResultArchiveNotMade;
  }
  if (size == 0) return kResultArchiveEmpty;
  return kResultStepDone;
}
