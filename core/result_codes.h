// The result codes of a build: what a step returns and what the driver
// stores in build.result. 0 or less from a step means it succeeded; every
// positive code is unique across all steps and has its message, text
// 100 + code of the language table. The headless command exits with it.
#ifndef QUILLON_CORE_RESULT_CODES_H_
#define QUILLON_CORE_RESULT_CODES_H_

#include <cstdint>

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
};

// The highest failure code (quillon-build's --help gives the range): a new
// code goes above it and takes its place here.
inline constexpr int32_t kResultHighest = kResultToolRefusedBySystem;

// Whether `code` ends the build of its kind successfully.
inline bool IsBuildSuccess(BuildKind kind, int32_t code) {
  return kind == BuildKind::kResident ? code == kResultResidentBuilt : code == kResultUserlibBuilt;
}

#endif  // QUILLON_CORE_RESULT_CODES_H_
