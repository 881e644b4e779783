// The numbers of the language table's texts that the program uses by name
// ("Prefs/Lng_" + language + ".ini", key "lng" + number). The message of
// build result n is text 100 + n (see result_codes.h).
#ifndef QUILLON_CORE_TEXT_IDS_H_
#define QUILLON_CORE_TEXT_IDS_H_

enum TextId : int {
  kTextNone = 0,   // "None", shown as "<None>" in the profile lists
  kTextTitle = 1,  // the title of every message box
  // The window's labels, buttons, frames and tab captions (gui/widget_table.cc).
  kTextResident = 2,  // the resident tab
  kTextSourceFile = 3,
  kTextOptions = 4,  // the first page of either build tab
  kTextSettings = 5,
  kTextUnicode = 6,
  kTextThreadSafe = 7,
  kTextLogFile = 8,
  kTextReplayScript = 9,
  kTextDontBuildLib = 10,
  kTextDontKeepWorkFiles = 11,
  kTextOutputName = 12,
  kTextBrowse = 14,
  kTextSubsystem = 17,
  kTextCheck = 18,
  kTextResidentName = 19,
  kTextStart = 20,
  kTextResidentLog = 21,  // the resident tab's second page
  kTextLanguageFrame = 22,
  kTextProfiles = 23,
  kTextLoad = 24,
  kTextSave = 25,
  kTextUserLibrary = 28,  // the user-library tab
  kTextToolPaths = 29,
  kTextUserlibLog = 30,  // the user-library tab's second page
  kTextAlwaysAsk = 31,
  kTextLanguageLabel = 32,
  kTextIdeFrame = 49,
  kTextAddIdeTools = 50,
  kTextInlineAsm = 53,
  kTextHelpFile = 15,
  kTextProjectDirectory = 16,
  kTextChooseSource = 13,
  kTextPureBasic = 26,
  kTextCompiler = 27,
  kTextProfileExists = 33,  // "%1" is the quoted profile name
  kTextPureBasicInvalid = 34,
  kTextAllFiles = 35,
  kTextPureBasicSources = 36,
  kTextAllSettingsValid = 37,
  kTextCompilerInvalid = 38,
  kTextFasmInvalid = 39,
  kTextArchiverInvalid = 40,
  kTextAskLoadProfile = 41,
  kTextNewProfileName = 42,
  kTextLibMakerInvalid = 44,
  kTextNoSource = 45,
  kTextSourceMissing = 46,
  kTextNoLibName = 47,
  kTextNoOutput = 48,
  kTextLibNameNotSymbol = 51,  // a user-library name that cannot begin assembler names
  kTextLibNameTooLong = 52,    // a user-library name longer than kLibraryNameLimit
  kTextDetails = 54,
  kTextResultBase = 100,         // + a build result code below 50
  kTextLaterResultBase = 200,    // + a build result code from 50 on (150 onwards were taken)
  kTextBuiltNotInstalled = 150,  // a user library built with "don't build the library"
  kTextRestartIde = 151,         // after registering the IDE tools
  kTextCancel = 152,             // the button that stops a running build
  kTextBuildRunning = 153,       // the progress display; "%1" is the step ("3/7"), "%2" its name
  kTextJobs = 154,               // the option: assembler runs side by side
  kTextNoInstallation = 155,     // no PureBasic installation was found
  kTextJobsAutomatic = 156,      // the jobs list's first item: one per processor
  // The window's names of the build steps, and its progress text while a
  // cancelled build winds down.
  kTextStepPreparation = 170,
  kTextStepCompiling = 171,
  kTextStepAnalysis = 172,
  kTextStepAssembling = 173,
  kTextStepArchive = 174,
  kTextStepInstallation = 175,
  kTextStepCleanUp = 176,
  kTextStepResident = 177,
  kTextStoppingBuild = 178,
  kTextBuildLogFile = 185,        // the label before the log file's path in a result message
  kTextLogNotKept = 186,          // quillon-build: a failed build kept no log; how to keep one
  kTextProjectDirQuote = 187,     // the project directory holds a double quote
  kTextSourceQuote = 188,         // the source file's path holds a double quote
  kTextInitFunctions = 190,       // a result message's line naming the init functions ("%1")
  kTextEndFunctions = 191,        // ... and the end functions
  kTextIdeToolsNotWritten = 195,  // the IDE's tool list could not be written; "%1" is its path
  kTextIdeToolsNotRegular = 196,  // the IDE's tool list is no regular file, left unread; "%1" its path
  kTextIdeToolsTooLarge = 197,    // the IDE's tool list is larger than 32 MB, left unread; "%1" its path
  // quillon-build's own messages, in the run's language like every other.
  kTextSourceIsFolder = 200,     // the source given is a folder; "%1" the path
  kTextPureBasicNotFound = 201,  // the PureBasic folder given does not exist; "%1" the path
  kTextNotAnInstallation = 202,  // "%1" the folder, "%2" what it lacks
  kTextNoPathProfile = 203,      // "%1" the profile name, "%2" its file
  kTextNoUserlibProfile = 204,   // "%1" the profile name, "%2" the profiles file
  kTextNoResidentProfile = 205,  // "%1" the profile name, "%2" the profiles file
  kTextLibNameUnusable = 206,    // "%1" why (one of the four texts below)
  kTextOutputUnusable = 207,
  kTextSubsystemUnusable = 208,
  kTextNameHasNul = 209,  // why a name cannot be a file name; "%1" the name
  kTextNameIsFolder = 210,
  kTextNameHasSlash = 211,
  kTextNameHasQuote = 212,
  kTextNoSuchSubsystem = 213,  // "%1" the name, "%2" the subsystems folder, "%3" what it holds
  kTextNoSubsystems = 214,     // "%1" the name, "%2" the subsystems folder, which holds none
  kTextNoPrefsFolder = 215,    // "%1" the folder given with --prefs
  kTextInterrupted = 216,      // a signal before or after the build
  kTextProgressStep = 217,     // quillon-build's progress line: "%1" the step number, "%2" its name
  // A user library never runs the main program's code: "%1" the globals it
  // would have set, "%2" the init procedure's name; "%1" of the second the
  // first line of such code.
  kTextMainCodeGlobals = 218,
  kTextMainCodeIgnored = 219,
  // quillon-build's usage errors; "%1" is what the user typed.
  kTextUnknownOption = 220,
  kTextOptionNeedsValue = 221,
  kTextJobsNotANumber = 222,  // "%1" the highest number, "%2" what was given
  kTextMissingCommand = 223,
  kTextUnknownCommand = 224,
  kTextMissingSource = 225,
  kTextUnexpectedArgument = 226,
  kTextTryHelp = 227,       // the line after every usage error
  kTextResidentOnly = 228,  // --output with a user library
  // An option a resident build does not take, and why.
  kTextDontBuildLibUserlibOnly = 229,
  kTextCleanUserlibOnly = 230,
  kTextHelpFileUserlibOnly = 231,
  kTextThreadSafeUserlibOnly = 232,
  kTextSubsystemUserlibOnly = 233,
  kTextJobsUserlibOnly = 234,
  kTextArchiveForC = 235,  // the label before the path of the archive a C program links
  // The window's labels, titles and checks.
  kTextArchiverLabel = 300,  // the archiver's row, with "ar" shown
  kTextLibNameLabel = 301,   // the user library's library-name field
  kTextLabelColon = 302,     // what follows a label: ":" in English, no-break space + ":" in French
  kTextLanguageName = 303,   // the language's name in itself ("Français")
  kTextChooseFasm = 304,     // file-chooser titles
  kTextChooseArchiver = 305,
  kTextChooseLibMaker = 306,
  kTextLampUsable = 307,  // lamp tooltips; "%1" is the path, "%2" the tool's file name
  kTextLampNoPath = 308,
  kTextLampMissing = 309,
  kTextLampNotFolder = 310,
  kTextLampWrongName = 311,
  kTextLampNotAFile = 312,
  kTextLampNotExecutable = 313,
  kTextNoProjectDir = 314,
  kTextProjectDirNotWritable = 315,  // "%1" is the folder
  kTextProfileSelected = 317,        // Save with a profile selected; "%1" is its quoted name
  kTextReplace = 318,
  kTextSaveUnderNewName = 319,
  kTextBuildDone = 320,      // the progress bar after a build
  kTextBuildFailedAt = 321,  // "%1" the step ("3/7"), "%2" its name
  kTextBuildCancelled = 322,
  kTextWaitingForProcess = 328,  // the progress bar while a build waits; "%1" is the other build's process
  kTextWaitingForABuild = 329,   // the same when that process cannot be told
  kTextPrefsPassedOver = 240,    // a Prefs/ folder not used: "%1" the folder, "%2" why
  kTextProjectRootTaken = 241,   // the default project root is another's: "%1" it, "%2" a folder to use
  // What a failed build says about its failure (the text below "Details"),
  // in whole sentences; core/sentence.cc holds the English wording, and
  // names what goes in for "%1", "%2", ...
  kTextWaitProjectProcess = 400,
  kTextWaitProjectOther = 401,
  kTextWaitInstallationProcess = 402,
  kTextWaitInstallationOther = 403,
  kTextBusyProjectProcess = 404,
  kTextBusyProjectOther = 405,
  kTextBusyInstallationProcess = 406,
  kTextBusyInstallationOther = 407,
  kTextCancelledWaitProjectProcess = 408,
  kTextCancelledWaitProjectOther = 409,
  kTextCancelledWaitInstallationProcess = 410,
  kTextCancelledWaitInstallationOther = 411,
  kTextLockFailedProject = 412,
  kTextLockFailedInstallation = 413,
  kTextLinkLeadsNowhere = 420,
  kTextFileNotFolder = 421,
  kTextMayNotCreateFolders = 422,
  kTextDiskOfFolderFull = 423,
  kTextNoProgramNamed = 424,
  kTextProgramMissing = 425,
  kTextProgramIsFolder = 426,
  kTextProgramNotRegular = 427,
  kTextProgramEmpty = 428,
  kTextProgramNotExecutable = 429,
  kTextScriptNoInterpreter = 430,
  kTextScriptInterpreterMissing = 431,
  kTextNotAProgram = 432,
  kTextProgramNotStarted = 433,
  kTextSourceHasQuote = 434,
  kTextExecutableHasQuote = 435,
  kTextResidentHasQuote = 436,
  kTextCompilerOutputTooLarge = 437,
  kTextTooManyProcesses = 438,
  kTextTooManyOpenFiles = 439,
  kTextTooManyFilesOnSystem = 440,
  kTextNoMemoryForProcess = 441,
  kTextDiskFull = 442,
  kTextQuotaExceeded = 443,
  kTextNotTheFileMade = 444,
  kTextCannotBeWritten = 445,
  kTextArchiverNotStarted = 446,
  kTextToolExitStatus = 447,
  kTextNoArchiveMade = 448,
  kTextCannotRead = 449,
  kTextCannotCreateBeside = 450,
  kTextCannotRenameArchive = 451,
  kTextCannotWrite = 452,
  kTextImportNotCopied = 453,
  kTextImportShared = 454,
  kTextImportNeither = 455,
  kTextImportNotUnpacked = 456,
  kTextThinArchive = 457,
  kTextNotArArchive = 458,
  kTextMemberHeaderDamaged = 459,
  kTextMemberCutShort = 460,
  kTextLongNameMissing = 461,
  kTextBsdLongNameCut = 462,
  kTextMemberNotWritten = 463,
  kTextFunctionNameNotPlain = 464,
  kTextCannotCreateFile = 465,
  kTextCannotWriteFile = 466,
  kTextNoMemoryToSplit = 467,
  kTextNoMemoryToLoad = 468,
  kTextNoMemoryToLoadShort = 469,
  kTextAssemblyIsFolder = 470,
  kTextAssemblyIsFifo = 471,
  kTextAssemblyIsDevice = 472,
  kTextAssemblyIsSpecial = 473,
  kTextInitFunctionParameters = 474,
  kTextEndFunctionParameters = 475,
  kTextCommandTwice = 476,
  kTextOutsideEveryModule = 477,
  kTextInTheModule = 478,
  kTextProcedureUsesEnd = 479,
  kTextProcedureGoesToMain = 480,
  kTextProcedureUsesMain = 481,
  kTextUndefinedSymbols = 482,
  kTextFileUsesSymbol = 483,
  kTextMoreSymbols = 484,
  kTextTargetMismatchInstallation = 485,
  kTextTargetMismatchLibraryMaker = 486,
  kTextObjectNotReplaceable = 487,
  kTextFasmSignal = 488,
  kTextFasmSilentExit = 489,
  kTextFasmNoObject = 490,
  kTextFasmEmptyObject = 491,
  kTextSourceInWorkFolder = 492,
  kTextImportNotCopiedBecause = 493,
  kTextMemberNotWrittenBecause = 494,
  // A tool that failed on a full disk: what it wrote, then the reason and the folder.
  kTextFasmDiskFull = 495,
  kTextArchiverDiskFull = 496,
  kTextLibraryMakerDiskFull = 497,
  kTextCompilerDiskFull = 498,
  // A work folder that is not the user's alone: its path, then the owner or who else may write.
  kTextWorkFolderOfAnotherUser = 499,
  kTextOthersMayWriteInWorkFolder = 500,
  // A folder the build would empty that holds files of the user's: its path, then a few of their names.
  kTextWorkFolderHoldsOtherFiles = 501,
  // The build log or the replay script not written: its path, then the reason.
  kTextLogNotWritten = 502,
  kTextScriptNotWritten = 503,
  // The copy kept of the previous install: what could not be kept or put back.
  kTextKeptCopyNotTheRecordedFile = 504,
  kTextKeptCopyNotPutBack = 505,
  kTextInstalledFileNotKept = 506,
  kTextInstalledFileChangedWhileKept = 507,
  kTextBuildRecordNotWritten = 508,
  // Who besides the owner may write in a folder or a file; each goes into a sentence saying where.
  kTextAllUsersWrite = 509,
  kTextGroupWrites = 510,  // the group's name, then its number
  kTextGroupWritesThroughAcl = 511,
  kTextUserWritesThroughAcl = 512,  // the user's name, then the number
  kTextUnreadableAclWrites = 513,
  // A folder on the way to a folder the program uses that others could change:
  // its path, the mode, the owner, then who else may write.
  kTextOthersMayWriteInFolderAbove = 514,
  // The same refusals for each folder the program takes files from. The own
  // folder of another user, or one others may write in: the folder, the owner
  // (mode, owner, who else may write). A folder above it of another user: the
  // folder, the owner. A link on the way made by another user: the link, its
  // maker.
  kTextProjectFolderOfAnotherUser = 515,
  kTextOthersMayWriteInProjectFolder = 516,
  kTextFolderAboveProjectOfAnotherUser = 517,
  kTextProjectPathThroughLink = 518,
  kTextPrefsFolderOfAnotherUser = 519,
  kTextOthersMayWriteInPrefsFolder = 520,
  kTextFolderAbovePrefsOfAnotherUser = 521,
  kTextPrefsPathThroughLink = 522,
  kTextPrefsFileFolderOfAnotherUser = 523,
  kTextOthersMayWriteInPrefsFileFolder = 524,
  kTextFolderAbovePrefsFileFolderOfAnotherUser = 525,
  kTextPrefsFileFolderPathThroughLink = 526,
  // What appeared while the build made the project folder's path, or took
  // the project folder's place while the build ran.
  kTextProjectLinkMadeMeanwhile = 527,
  kTextFolderMadeMeanwhile = 528,
  kTextProjectFolderReplaced = 529,
  // A file of a preferences folder that is not the user's alone.
  kTextPrefsFileOfAnotherUser = 530,
  kTextPrefsFileLeadsToAnotherUsers = 531,
  kTextOthersMayWriteInPrefsFile = 532,
  // A work folder's entry that is no folder.
  kTextWorkFolderIsLink = 533,
  kTextWorkFolderIsFile = 534,
  kTextWorkFolderIsNoFolder = 535,
  // A copy an older Quillon build left aside: its path, the installed file's
  // path, the folder to remove (a new file installed), or the installed
  // path, the copy, both quoted for a shell, and the folder (none installed).
  kTextOlderLibraryAsideUnused = 536,
  kTextOlderResidentAsideUnused = 537,
  kTextOlderLibraryAsideMissing = 538,
  kTextOlderResidentAsideMissing = 539,
  // How a refusal names a user (the name, then the number) and a user or a
  // group the system has no name for (the number).
  kTextOwnerWithId = 540,
  kTextUnnamedUser = 541,
  kTextUnnamedGroup = 542,
  // The window started without a display (after "quillon: ").
  kTextNoDisplay = 543,
};

// The first of the sentences a build says about its failure; the texts
// after it are such sentences and the texts added since.
inline constexpr int kFirstDetailText = kTextWaitProjectProcess;

// The first result code whose message is not at kTextResultBase + code.
inline constexpr int kFirstLaterResult = 50;

// The message of build result `code`.
constexpr int ResultText(int code) {
  return (code < kFirstLaterResult ? kTextResultBase : kTextLaterResultBase) + code;
}

#endif  // QUILLON_CORE_TEXT_IDS_H_
