// The result codes of a build: what a step returns and what the driver
// stores in build.result. 0 or less from a step means it succeeded; every
// positive code is unique across all steps and has its message in the
// language table (ResultText in core/text_ids.h). The headless command exits with it.
#ifndef QUILLON_CORE_RESULT_CODES_H_
#define QUILLON_CORE_RESULT_CODES_H_

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "core/build_kind.h"

enum BuildResultCode : int32_t {
  kResultResidentBuilt = 0,         // the whole resident build succeeded
  kResultOldInstallNotRemoved = 1,  // the installed library / resident could not be put aside
  kResultAsmDirNotRemoved = 2,      // Step 0 could not empty the old work folders
  kResultBatDirNotRemoved = 3,
  kResultLibDirNotRemoved = 4,
  kResultObjDirNotRemoved = 5,
  kResultProjectDirNotCreated = 6,  // Step 0 could not create the project folder or a work folder
  kResultBatDirNotCreated = 7,
  kResultAsmDirNotCreated = 8,
  kResultLogsDirNotCreated = 9,
  kResultLibDirNotCreated = 10,
  kResultObjDirNotCreated = 11,
  kResultBadSourceExtension = 12,  // the source is neither ".pb" nor ".pbi"
  kResultCompilerNotStarted = 13,
  kResultCompilerNoSuccess = 14,    // the compiler's output lacks its success text
  kResultCompilerFailed = 15,       // the compiler ended with a non-zero status
  kResultNoExportedProcedure = 16,  // the source exports no procedure
  kResultFunctionFileNotWritten = 17,
  kResultAssemblerError = 18,  // fasm reported an error or made no object
  kResultAssemblerNotStarted = 19,
  kResultDescriptorNotWritten = 20,
  kResultImportNotCopied = 21,
  kResultArchiveNotMade = 22,    // the archiver failed or left no archive
  kResultNeedsMainProgram = 23,  // a procedure uses a label of the main program
  kResultArchiveEmpty = 24,
  kResultLibMakerNotStarted = 25,
  kResultLibraryNotInstalled = 26,  // no library file in the installation after the library maker
  kResultLibraryNotRenamed = 27,
  kResultStandbyNotRestarted = 28,
  kResultAsmDirNotRemovedAfter = 29,  // Step 6 could not remove a work folder
  kResultObjDirNotRemovedAfter = 30,
  kResultLibDirNotRemovedAfter = 31,  // no longer given: LIB/ stays, for C programs to link
  kResultBatDirNotRemovedAfter = 32,
  kResultUserlibBuilt = 33,           // the whole user-library build succeeded
  kResultWorkFolderUnsafe = 34,       // a work folder is a link or not a folder
  kResultProjectDirNotOwn = 35,       // the project folder belongs to another user or others may write it
  kResultSourceInWorkFolder = 36,     // the source lies in a work folder that Step 0 would empty
  kResultOldInstallNotRestored = 37,  // the previous library could not be put back after a failure
  kResultInterrupted = 38,            // the build was cancelled or interrupted
  kResultOutOfMemory = 39,            // memory ran out reading the assembly or a tool's output
  kResultTargetMismatch = 40,   // the compiler's output and the installation are for different processors
  kResultCommandTwice = 41,     // two exported procedures (in different modules) have one name
  kResultSymbolUndefined = 42,  // an object of the library uses a symbol that nothing defines
  kResultBuildBusy = 43,  // another build holds the project folder or the installation folder (not waiting)
  kResultBuildLockFailed = 44,  // the lock of the project folder or the installation folder cannot be taken
  kResultWorkFolderNotQuillons = 45,  // a work folder holds files Quillon did not make
  kResultAssemblyNotRegular = 46,     // the compiler's purebasic.asm is a folder, a FIFO or a device
  kResultEntryFunctionParameters = 47,  // the init or end function has parameters
  kResultImportNotPackable = 48,        // an imported library cannot be packed into the library's archive
  kResultToolRefusedBySystem = 49,    // a tool could not start: too many processes or open files, no memory
  kResultDiskFull = 50,  // a tool, or Quillon, could not write a file: its disk or quota is full
};

// What a code says about how the build went, for the message, its icon and
// the progress bar.
enum class ResultSeverity : uint8_t {
  kBuilt,      // the build is complete (a build of the kind the code is given for)
  kCancelled,  // the user stopped the build; the installation is as it was
  kWarning,    // the library is installed, but a step after its installation failed
  kError,      // the build failed
};

struct ResultCodeRow {
  BuildResultCode code;
  ResultSeverity severity;
};

// Every code, row n for code n. A new code is an entry of the enum above and
// its row at the end of this table.
inline constexpr ResultCodeRow kResultCodes[] = {
    {kResultResidentBuilt, ResultSeverity::kBuilt},
    {kResultOldInstallNotRemoved, ResultSeverity::kError},
    {kResultAsmDirNotRemoved, ResultSeverity::kError},
    {kResultBatDirNotRemoved, ResultSeverity::kError},
    {kResultLibDirNotRemoved, ResultSeverity::kError},
    {kResultObjDirNotRemoved, ResultSeverity::kError},
    {kResultProjectDirNotCreated, ResultSeverity::kError},
    {kResultBatDirNotCreated, ResultSeverity::kError},
    {kResultAsmDirNotCreated, ResultSeverity::kError},
    {kResultLogsDirNotCreated, ResultSeverity::kError},
    {kResultLibDirNotCreated, ResultSeverity::kError},
    {kResultObjDirNotCreated, ResultSeverity::kError},
    {kResultBadSourceExtension, ResultSeverity::kError},
    {kResultCompilerNotStarted, ResultSeverity::kError},
    {kResultCompilerNoSuccess, ResultSeverity::kError},
    {kResultCompilerFailed, ResultSeverity::kError},
    {kResultNoExportedProcedure, ResultSeverity::kError},
    {kResultFunctionFileNotWritten, ResultSeverity::kError},
    {kResultAssemblerError, ResultSeverity::kError},
    {kResultAssemblerNotStarted, ResultSeverity::kError},
    {kResultDescriptorNotWritten, ResultSeverity::kError},
    {kResultImportNotCopied, ResultSeverity::kError},
    {kResultArchiveNotMade, ResultSeverity::kError},
    {kResultNeedsMainProgram, ResultSeverity::kError},
    {kResultArchiveEmpty, ResultSeverity::kError},
    {kResultLibMakerNotStarted, ResultSeverity::kError},
    {kResultLibraryNotInstalled, ResultSeverity::kError},
    {kResultLibraryNotRenamed, ResultSeverity::kError},
    {kResultStandbyNotRestarted, ResultSeverity::kWarning},
    {kResultAsmDirNotRemovedAfter, ResultSeverity::kWarning},
    {kResultObjDirNotRemovedAfter, ResultSeverity::kWarning},
    {kResultLibDirNotRemovedAfter, ResultSeverity::kWarning},
    {kResultBatDirNotRemovedAfter, ResultSeverity::kWarning},
    {kResultUserlibBuilt, ResultSeverity::kBuilt},
    {kResultWorkFolderUnsafe, ResultSeverity::kError},
    {kResultProjectDirNotOwn, ResultSeverity::kError},
    {kResultSourceInWorkFolder, ResultSeverity::kError},
    {kResultOldInstallNotRestored, ResultSeverity::kError},
    {kResultInterrupted, ResultSeverity::kCancelled},
    {kResultOutOfMemory, ResultSeverity::kError},
    {kResultTargetMismatch, ResultSeverity::kError},
    {kResultCommandTwice, ResultSeverity::kError},
    {kResultSymbolUndefined, ResultSeverity::kError},
    {kResultBuildBusy, ResultSeverity::kError},
    {kResultBuildLockFailed, ResultSeverity::kError},
    {kResultWorkFolderNotQuillons, ResultSeverity::kError},
    {kResultAssemblyNotRegular, ResultSeverity::kError},
    {kResultEntryFunctionParameters, ResultSeverity::kError},
    {kResultImportNotPackable, ResultSeverity::kError},
    {kResultToolRefusedBySystem, ResultSeverity::kError},
    {kResultDiskFull, ResultSeverity::kError},
};

// The highest failure code (quillon-build's --help gives the range).
inline constexpr int32_t kResultHighest = std::size(kResultCodes) - 1;

namespace result_codes_internal {
constexpr bool EveryRowIsItsCode() {
  for (size_t k = 0; k < std::size(kResultCodes); ++k) {
    if (kResultCodes[k].code != static_cast<int32_t>(k)) return false;
  }
  return true;
}
}  // namespace result_codes_internal
static_assert(result_codes_internal::EveryRowIsItsCode(), "kResultCodes: row n holds code n");

// The severity of `code`; a number that is no code counts as a failure.
constexpr ResultSeverity ResultSeverityOf(int32_t code) {
  if (code < 0 || code > kResultHighest) return ResultSeverity::kError;
  return kResultCodes[code].severity;
}

// What a step, or a part of one, returns when it went well: the build goes
// on. It is the same number as kResultResidentBuilt, which is how a
// resident's complete build ends; the driver ends a complete user-library
// build with kResultUserlibBuilt instead.
inline constexpr int32_t kResultStepDone = 0;
static_assert(kResultStepDone == kResultResidentBuilt);

// Whether a step's result ends the build: every code above kResultStepDone
// (a step may also return less for "went well").
constexpr bool IsStepFailure(int32_t result) { return result > kResultStepDone; }

// The code that ends a complete build of `kind`.
constexpr BuildResultCode BuiltResult(BuildKind kind) {
  return kind == BuildKind::kResident ? kResultResidentBuilt : kResultUserlibBuilt;
}

// Whether `code` ends the build of its kind successfully.
constexpr bool IsBuildSuccess(BuildKind kind, int32_t code) { return code == BuiltResult(kind); }

#endif  // QUILLON_CORE_RESULT_CODES_H_
