#include "core/sentence.h"

#include "core/build.h"
#include "core/text_ids.h"

const char* EnglishSentenceText(int id) {
  // The English language file holds the same texts; a test keeps the two alike.
  switch (id) {
    case kTextWaitProjectProcess:
      return "Waiting for the build of process %1 to end: it is building in the project folder %2.";
    case kTextWaitProjectOther:
      return "Waiting for another build to end: it is building in the project folder %1.";
    case kTextWaitInstallationProcess:
      return "Waiting for the build of process %1 to end: it is building in the installation folder %2.";
    case kTextWaitInstallationOther:
      return "Waiting for another build to end: it is building in the installation folder %1.";
    case kTextBusyProjectProcess:
      return "Another build is running in the project folder %2: the build of process %1.";
    case kTextBusyProjectOther:
      return "Another build is running in the project folder %1: another build.";
    case kTextBusyInstallationProcess:
      return "Another build is running in the installation folder %2: the build of process %1.";
    case kTextBusyInstallationOther:
      return "Another build is running in the installation folder %1: another build.";
    case kTextCancelledWaitProjectProcess:
      return "The build was cancelled while it waited for the build of process %1 in the project folder %2.";
    case kTextCancelledWaitProjectOther:
      return "The build was cancelled while it waited for another build in the project folder %1.";
    case kTextCancelledWaitInstallationProcess:
      return "The build was cancelled while it waited for the build of process %1 in the installation folder "
             "%2.";
    case kTextCancelledWaitInstallationOther:
      return "The build was cancelled while it waited for another build in the installation folder %1.";
    case kTextLockFailedProject:
      return "The lock of the project folder %1 cannot be taken: %2.";
    case kTextLockFailedInstallation:
      return "The lock of the installation folder %1 cannot be taken: %2.";
    case kTextLinkLeadsNowhere:
      return "%1 is a link that leads nowhere, not a folder: remove it or choose another project directory";
    case kTextFileNotFolder:
      return "%1 is a file, not a folder: move or rename it, or choose another project directory";
    case kTextMayNotCreateFolders:
      return "you may not create folders in %1 (needed for %2)";
    case kTextDiskOfFolderFull:
      return "the disk that holds %1 is full (needed for %2)";
    case kTextNoProgramNamed:
      return "no program is named";
    case kTextProgramMissing:
      return "%1 does not exist";
    case kTextProgramIsFolder:
      return "%1 is a folder, not a program";
    case kTextProgramNotRegular:
      return "%1 is not a regular file";
    case kTextProgramEmpty:
      return "%1 is empty";
    case kTextProgramNotExecutable:
      return "%1 may not be executed (it lacks the execute permission)";
    case kTextScriptNoInterpreter:
      return "%1 is a script whose first line names no interpreter";
    case kTextScriptInterpreterMissing:
      return "%1 is a script whose first line names the interpreter %2, which does not exist or cannot be "
             "executed";
    case kTextNotAProgram:
      return "%1 is neither a program nor a script with an interpreter line (\"#!\")";
    case kTextProgramNotStarted:
      return "%1 could not be started";
    case kTextSourceHasQuote:
      return "The source file holds a double quote (\"), which cannot be passed to the compiler: %1";
    case kTextExecutableHasQuote:
      return "The executable path holds a double quote (\"), which cannot be passed to the compiler: %1";
    case kTextResidentHasQuote:
      return "The resident path holds a double quote (\"), which cannot be passed to the compiler: %1";
    case kTextCompilerOutputTooLarge:
      return "The compiler's output did not fit in memory (a line of hundreds of megabytes?); nothing was "
             "built.";
    case kTextTooManyProcesses:
      return "%1 could not start: too many processes (the limit of processes for the user, ulimit -u, is "
             "reached).";
    case kTextTooManyOpenFiles:
      return "%1 could not start: too many open files (the limit of open files, ulimit -n, is reached).";
    case kTextTooManyFilesOnSystem:
      return "%1 could not start: too many open files on the system.";
    case kTextNoMemoryForProcess:
      return "%1 could not start: not enough memory for a new process.";
    case kTextDiskFull:
      return "the disk is full";
    case kTextQuotaExceeded:
      return "the disk quota is exceeded";
    case kTextNotTheFileMade:
      return "%1 is not the file the build made there.";
    case kTextCannotBeWritten:
      return "%1 cannot be written: %2.";
    case kTextArchiverNotStarted:
      return "The archiver %1 could not be started.";
    case kTextToolExitStatus:
      return "%1 ended with exit status %2";
    case kTextNoArchiveMade:
      return "%1 made no archive %2";
    case kTextCannotRead:
      return "cannot read %1: %2";
    case kTextCannotCreateBeside:
      return "cannot create a file beside %1: %2";
    case kTextCannotRenameArchive:
      return "cannot rename the new archive to %1: %2";
    case kTextCannotWrite:
      return "cannot write %1: %2";
    case kTextImportNotCopied:
      return "%1 could not be copied to %2";
    case kTextImportShared:
      return "%1 is a shared library: a user library's archive can only carry static code. Import the static "
             "library (.a) of the same code instead.";
    case kTextImportNeither:
      return "%1 is neither a static library (ar archive) nor an object file: it cannot be packed into the "
             "library's archive.";
    case kTextImportNotUnpacked:
      return "%1 cannot be unpacked: %2.";
    case kTextThinArchive:
      return "it is a thin archive, which holds only the paths of its members";
    case kTextNotArArchive:
      return "it is not an ar archive";
    case kTextMemberHeaderDamaged:
      return "a member header at byte %1 is damaged";
    case kTextMemberCutShort:
      return "the member at byte %1 is cut short";
    case kTextLongNameMissing:
      return "a member's long name is missing from the name table";
    case kTextBsdLongNameCut:
      return "a member's BSD long name is cut short";
    case kTextMemberNotWritten:
      return "the member %1 of %2 could not be written to %3";
    case kTextFunctionNameNotPlain:
      return "The function name \"%1\" is not a plain file name: no file written";
    case kTextCannotCreateFile:
      return "Cannot create %1: %2";
    case kTextCannotWriteFile:
      return "Cannot write %1: %2";
    case kTextNoMemoryToSplit:
      return "Not enough memory to split the assembly into the library's files: close other programs or "
             "split the source into smaller libraries.";
    case kTextNoMemoryToLoad:
      return "Not enough memory to load the assembly %1 (%2 bytes): close other programs or split the source "
             "into smaller libraries.";
    case kTextNoMemoryToLoadShort:
      return "Not enough memory to load the assembly purebasic.asm.";
    case kTextAssemblyIsFolder:
      return "The compiler's assembly %1 is not a regular file but a folder.";
    case kTextAssemblyIsFifo:
      return "The compiler's assembly %1 is not a regular file but a FIFO.";
    case kTextAssemblyIsDevice:
      return "The compiler's assembly %1 is not a regular file but a device.";
    case kTextAssemblyIsSpecial:
      return "The compiler's assembly %1 is not a regular file but a special file.";
    case kTextInitFunctionParameters:
      return "The procedure %1 is the library's init function (its name ends in _Init), which PureBasic "
             "calls with no arguments when a program starts, but it has parameters: (%2). Remove its "
             "parameters, or rename it so that it becomes an ordinary command.";
    case kTextEndFunctionParameters:
      return "The procedure %1 is the library's end function (its name ends in _End), which PureBasic calls "
             "with no arguments when a program ends, but it has parameters: (%2). Remove its parameters, or "
             "rename it so that it becomes an ordinary command.";
    case kTextCommandTwice:
      return "Two exported procedures are named %1: one %2, the other %3. A library cannot have two commands "
             "of one name: rename one of them or declare it with Procedure instead of ProcedureDLL.";
    case kTextOutsideEveryModule:
      return "outside every module";
    case kTextInTheModule:
      return "in the module %1";
    case kTextProcedureUsesEnd:
      return "The procedure %1 uses End (\"%2\" jumps to %3, the end of the main program): End cannot be "
             "used in a user-library procedure. Return from the procedure instead.";
    case kTextProcedureGoesToMain:
      return "The procedure %1 needs the main program: \"%2\" goes to %3, a label of the main program's "
             "code, which a user library does not have.";
    case kTextProcedureUsesMain:
      return "The procedure %1 needs the main program: \"%2\" uses %3, a label of the main program's code, "
             "which a user library does not have.";
    case kTextUndefinedSymbols:
      return "Symbols that nothing defines (neither the library's other files, the compiler's imports nor "
             "the PureBasic installation):";
    case kTextFileUsesSymbol:
      return "%1 uses %2";
    case kTextMoreSymbols:
      return "... and %1 more (all are in the build log)";
    case kTextTargetMismatchInstallation:
      return "The compiler wrote %1 assembly (\"%2\"), but the PureBasic installation %3 is for %4 (%5). Use "
             "the compiler, the library maker and the PureBasic folder of one installation.";
    case kTextTargetMismatchLibraryMaker:
      return "The compiler wrote %1 assembly (\"%2\"), but the library maker %3 is for %4 (%5). Use the "
             "compiler, the library maker and the PureBasic folder of one installation.";
    case kTextObjectNotReplaceable:
      return "The object file cannot be replaced: %1";
    case kTextFasmSignal:
      return "fasm was ended by signal %1 while assembling %2";
    case kTextFasmSilentExit:
      return "fasm ended with exit status %1 without an error message while assembling %2";
    case kTextFasmNoObject:
      return "fasm reported no error but made no object file %1";
    case kTextFasmEmptyObject:
      return "fasm made an empty object file %1";
    case kTextSourceInWorkFolder:
      return "The source file %1 lies inside the work folder %2, which the build empties.";
    case kTextImportNotCopiedBecause:
      return "%1 could not be copied to %2: %3";
    case kTextMemberNotWrittenBecause:
      return "the member %1 of %2 could not be written to %3: %4";
    case kTextFasmDiskFull:
      return "fasm writing %1 failed: %2 in %3.";
    case kTextArchiverDiskFull:
      return "%1 writing %2 failed: %3 in %4.";
    case kTextLibraryMakerDiskFull:
      return "The library maker writing %1 failed: %2 in %3.";
    case kTextCompilerDiskFull:
      return "The compiler writing its output failed: %1 in %2.";
    case kTextWorkFolderOfAnotherUser:
      return "The work folder %1 belongs to %2.";
    case kTextOthersMayWriteInWorkFolder:
      return "Other users may write in the work folder %1: %2.";
    case kTextKeptCopyNotTheRecordedFile:
      return "The copy of the previous install kept at %1 is not the file the build record describes (%2 was "
             "%3 "
             "bytes), so it is not put back.";
    case kTextKeptCopyNotPutBack:
      return "The previous install is kept at %1 and cannot be put back at %2: %3. Copy it back yourself.";
    case kTextInstalledFileNotKept:
      return "The installed file %1 cannot be copied to %2: %3.";
    case kTextInstalledFileChangedWhileKept:
      return "The installed file %1 changed while it was copied to %2.";
    case kTextBuildRecordNotWritten:
      return "The build record %1 cannot be written: %2.";
    case kTextLogNotWritten:
      return "The build log %1 could not be written: %2.";
    case kTextScriptNotWritten:
      return "The replay script %1 could not be written: %2.";
    case kTextWorkFolderHoldsOtherFiles:
      return "The folder %1 holds files that Quillon did not make (%2), and the build would empty it. Move "
             "them "
             "elsewhere or choose another project folder.";
    case kTextAllUsersWrite:
      return "all users";
    case kTextGroupWrites:
      return "the group %1 (gid %2)";
    case kTextGroupWritesThroughAcl:
      return "the group %1 (gid %2) through an ACL entry";
    case kTextUserWritesThroughAcl:
      return "the user %1 (uid %2) through an ACL entry";
    case kTextUnreadableAclWrites:
      return "anyone an unreadable ACL may name";
    case kTextOthersMayWriteInFolderAbove:
      return "Other users may write in the folder %1 (mode %2, owner %3; %4 may write in it) and its sticky "
             "bit is not set.";
    case kTextProjectFolderOfAnotherUser:
      return "The project folder %1 belongs to %2.";
    case kTextOthersMayWriteInProjectFolder:
      return "Other users may write in the project folder %1 (mode %2, owner %3; %4 may write in it).";
    case kTextFolderAboveProjectOfAnotherUser:
      return "The folder %1 belongs to %2, who could replace the project folder inside it.";
    case kTextProjectPathThroughLink:
      return "The path of the project folder goes through the symbolic link %1, made by %2.";
    case kTextPrefsFolderOfAnotherUser:
      return "The preferences folder %1 belongs to %2.";
    case kTextOthersMayWriteInPrefsFolder:
      return "Other users may write in the preferences folder %1 (mode %2, owner %3; %4 may write in it).";
    case kTextFolderAbovePrefsOfAnotherUser:
      return "The folder %1 belongs to %2, who could replace the preferences folder inside it.";
    case kTextPrefsPathThroughLink:
      return "The path of the preferences folder goes through the symbolic link %1, made by %2.";
    case kTextPrefsFileFolderOfAnotherUser:
      return "The folder of a preferences file %1 belongs to %2.";
    case kTextOthersMayWriteInPrefsFileFolder:
      return "Other users may write in the folder of a preferences file %1 (mode %2, owner %3; %4 may write "
             "in it).";
    case kTextFolderAbovePrefsFileFolderOfAnotherUser:
      return "The folder %1 belongs to %2, who could replace the folder of a preferences file inside it.";
    case kTextPrefsFileFolderPathThroughLink:
      return "The path of the folder of a preferences file goes through the symbolic link %1, made by %2.";
    case kTextProjectLinkMadeMeanwhile:
      return "The path of the project folder goes through the symbolic link %1, made by %2 while the build "
             "made its folders.";
    case kTextFolderMadeMeanwhile:
      return "The folder %1 was made by %2 while the build made it.";
    case kTextProjectFolderReplaced:
      return "The project folder %1 was replaced while the build ran: the path no longer leads to the folder "
             "the build checked and works in, so nothing more is done with it.";
    case kTextPrefsFileOfAnotherUser:
      return "The preferences file %1 belongs to %2.";
    case kTextPrefsFileLeadsToAnotherUsers:
      return "The preferences file %1 leads to %2, which belongs to %3.";
    case kTextOthersMayWriteInPrefsFile:
      return "Other users may write in the preferences file %1: %2.";
    case kTextWorkFolderIsLink:
      return "The work folder %1 is a symbolic link.";
    case kTextWorkFolderIsFile:
      return "The work folder %1 is a file.";
    case kTextWorkFolderIsNoFolder:
      return "The work folder %1 is not a folder.";
    default:
      return "";
  }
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
