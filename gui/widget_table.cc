#include "gui/widget_table.h"

#include "core/text_ids.h"

const std::vector<WidgetSpec>& WidgetTable() {
  static const std::vector<WidgetSpec> table = {
      {PnlMain, "PnlMain", WidgetKind::kTabSet, -1, 0, 5, 5, 390, 390, TextSource::kNone, 0, nullptr},
      {FrmPaths, "FrmPaths", WidgetKind::kFrame, PnlMain, 0, 5, 5, 375, 170, TextSource::kLanguage,
       kTextToolPaths, nullptr},
      {TxtPureBasic, "TxtPureBasic", WidgetKind::kLabel, PnlMain, 0, 10, 25, 65, 15, TextSource::kLanguage,
       kTextPureBasic, nullptr},
      {StrPathPureBasic, "StrPathPureBasic", WidgetKind::kField, PnlMain, 0, 80, 25, 185, 20,
       TextSource::kNone, 0, nullptr},
      {BtnPathPureBasic, "BtnPathPureBasic", WidgetKind::kButton, PnlMain, 0, 275, 25, 60, 20,
       TextSource::kLanguage, kTextBrowse, nullptr},
      {TxtStatePureBasic, "TxtStatePureBasic", WidgetKind::kLabel, PnlMain, 0, 340, 25, 25, 20,
       TextSource::kNone, 0, nullptr},
      {TxtPBCompiler, "TxtPBCompiler", WidgetKind::kLabel, PnlMain, 0, 10, 55, 65, 15, TextSource::kLanguage,
       kTextCompiler, nullptr},
      {StrPathPBCompiler, "StrPathPBCompiler", WidgetKind::kField, PnlMain, 0, 80, 55, 185, 20,
       TextSource::kNone, 0, nullptr},
      {BtnPathPBCompiler, "BtnPathPBCompiler", WidgetKind::kButton, PnlMain, 0, 275, 55, 60, 20,
       TextSource::kLanguage, kTextBrowse, nullptr},
      {TxtStatePBCompiler, "TxtStatePBCompiler", WidgetKind::kLabel, PnlMain, 0, 340, 55, 25, 20,
       TextSource::kNone, 0, nullptr},
      {TxtFasm, "TxtFasm", WidgetKind::kLabel, PnlMain, 0, 10, 85, 65, 15, TextSource::kFixed, 0, "Fasm"},
      {StrPathFasm, "StrPathFasm", WidgetKind::kField, PnlMain, 0, 80, 85, 185, 20, TextSource::kNone, 0,
       nullptr},
      {BtnPathFasm, "BtnPathFasm", WidgetKind::kButton, PnlMain, 0, 275, 85, 60, 20, TextSource::kLanguage,
       kTextBrowse, nullptr},
      {TxtStateFasm, "TxtStateFasm", WidgetKind::kLabel, PnlMain, 0, 340, 85, 25, 20, TextSource::kNone, 0,
       nullptr},
      {TxtObj2Lib, "TxtObj2Lib", WidgetKind::kLabel, PnlMain, 0, 10, 115, 65, 15, TextSource::kLanguage,
       kTextArchiverLabel, "Obj2Lib"},
      {StrPathObj2Lib, "StrPathObj2Lib", WidgetKind::kField, PnlMain, 0, 80, 115, 185, 20, TextSource::kNone,
       0, nullptr},
      {BtnPathObj2Lib, "BtnPathObj2Lib", WidgetKind::kButton, PnlMain, 0, 275, 115, 60, 20,
       TextSource::kLanguage, kTextBrowse, nullptr},
      {TxtStateObj2Lib, "TxtStateObj2Lib", WidgetKind::kLabel, PnlMain, 0, 340, 115, 25, 20,
       TextSource::kNone, 0, nullptr},
      {TxtLibMaker, "TxtLibMaker", WidgetKind::kLabel, PnlMain, 0, 10, 145, 65, 15, TextSource::kFixed, 0,
       "LibMaker"},
      {StrPathLibMaker, "StrPathLibMaker", WidgetKind::kField, PnlMain, 0, 80, 145, 185, 20,
       TextSource::kNone, 0, nullptr},
      {BtnPathLibMaker, "BtnPathLibMaker", WidgetKind::kButton, PnlMain, 0, 275, 145, 60, 20,
       TextSource::kLanguage, kTextBrowse, nullptr},
      {TxtStateLibMaker, "TxtStateLibMaker", WidgetKind::kLabel, PnlMain, 0, 340, 145, 25, 20,
       TextSource::kNone, 0, nullptr},
      {FrmLanguage, "FrmLanguage", WidgetKind::kFrame, PnlMain, 0, 5, 180, 375, 65, TextSource::kLanguage,
       kTextLanguageFrame, nullptr},
      {TxtLanguage, "TxtLanguage", WidgetKind::kLabel, PnlMain, 0, 10, 200, 70, 15,
       TextSource::kLanguageColon, kTextLanguageLabel, nullptr},
      {CmbLanguage, "CmbLanguage", WidgetKind::kList, PnlMain, 0, 80, 195, 295, 25, TextSource::kNone, 0,
       nullptr},
      {ChkAlwaysAsk, "ChkAlwaysAsk", WidgetKind::kCheckBox, PnlMain, 0, 10, 225, 365, 15,
       TextSource::kLanguage, kTextAlwaysAsk, nullptr},
      {FrmIdeTools, "FrmIdeTools", WidgetKind::kFrame, PnlMain, 0, 5, 250, 375, 50, TextSource::kLanguage,
       kTextIdeFrame, nullptr},
      {BtnIdeTools, "BtnIdeTools", WidgetKind::kButton, PnlMain, 0, 10, 265, 180, 25, TextSource::kLanguage,
       kTextAddIdeTools, nullptr},
      {TxtVersion, "TxtVersion", WidgetKind::kLabel, PnlMain, 0, 200, 270, 170, 15, TextSource::kFixed, 0,
       "Quillon " QUILLON_VERSION},
      {FrmPathProfiles, "FrmPathProfiles", WidgetKind::kFrame, PnlMain, 0, 5, 305, 375, 55,
       TextSource::kLanguage, kTextProfiles, nullptr},
      {CmbPathProfiles, "CmbPathProfiles", WidgetKind::kList, PnlMain, 0, 20, 325, 180, 25, TextSource::kNone,
       0, nullptr},
      {BtnPathProfileLoad, "BtnPathProfileLoad", WidgetKind::kButton, PnlMain, 0, 215, 325, 75, 25,
       TextSource::kLanguage, kTextLoad, nullptr},
      {BtnPathProfileSave, "BtnPathProfileSave", WidgetKind::kButton, PnlMain, 0, 295, 325, 75, 25,
       TextSource::kLanguage, kTextSave, nullptr},
      {TxtResidentSource, "TxtResidentSource", WidgetKind::kLabel, PnlMain, 1, 10, 5, 85, 15,
       TextSource::kLanguageColon, kTextSourceFile, nullptr},
      {StrResidentSource, "StrResidentSource", WidgetKind::kField, PnlMain, 1, 95, 5, 215, 20,
       TextSource::kNone, 0, nullptr},
      {BtnResidentSource, "BtnResidentSource", WidgetKind::kButton, PnlMain, 1, 315, 5, 65, 20,
       TextSource::kLanguage, kTextBrowse, nullptr},
      {PnlResident, "PnlResident", WidgetKind::kTabSet, PnlMain, 1, 5, 30, 375, 325, TextSource::kNone, 0,
       nullptr},
      {FrmResidentOptions, "FrmResidentOptions", WidgetKind::kFrame, PnlResident, 0, 5, 5, 355, 95,
       TextSource::kLanguage, kTextSettings, nullptr},
      {ChkResidentUnicode, "ChkResidentUnicode", WidgetKind::kCheckBox, PnlResident, 0, 10, 20, 170, 20,
       TextSource::kLanguage, kTextUnicode, nullptr},
      {ChkResidentThreadSafe, "ChkResidentThreadSafe", WidgetKind::kCheckBox, PnlResident, 0, 180, 20, 170,
       20, TextSource::kLanguage, kTextThreadSafe, nullptr},
      {ChkResidentLogFile, "ChkResidentLogFile", WidgetKind::kCheckBox, PnlResident, 0, 10, 45, 170, 20,
       TextSource::kLanguage, kTextLogFile, nullptr},
      {ChkResidentBatFile, "ChkResidentBatFile", WidgetKind::kCheckBox, PnlResident, 0, 180, 45, 170, 20,
       TextSource::kLanguage, kTextReplayScript, nullptr},
      {ChkResidentInlineASM, "ChkResidentInlineASM", WidgetKind::kCheckBox, PnlResident, 0, 10, 70, 170, 20,
       TextSource::kLanguage, kTextInlineAsm, nullptr},
      {TxtResidentLibName, "TxtResidentLibName", WidgetKind::kLabel, PnlResident, 0, 5, 110, 80, 15,
       TextSource::kLanguage, kTextResidentName, nullptr},
      {StrResidentLibName, "StrResidentLibName", WidgetKind::kField, PnlResident, 0, 100, 110, 260, 20,
       TextSource::kNone, 0, nullptr},
      {TxtResidentOutput, "TxtResidentOutput", WidgetKind::kLabel, PnlResident, 0, 5, 135, 80, 15,
       TextSource::kLanguage, kTextOutputName, nullptr},
      {StrResidentOutput, "StrResidentOutput", WidgetKind::kField, PnlResident, 0, 100, 135, 260, 20,
       TextSource::kNone, 0, nullptr},
      {TxtResidentDirProject, "TxtResidentDirProject", WidgetKind::kLabel, PnlResident, 0, 5, 160, 90, 15,
       TextSource::kLanguage, kTextProjectDirectory, nullptr},
      {StrResidentDirProject, "StrResidentDirProject", WidgetKind::kField, PnlResident, 0, 100, 160, 195, 20,
       TextSource::kNone, 0, nullptr},
      {BtnResidentDirProject, "BtnResidentDirProject", WidgetKind::kButton, PnlResident, 0, 300, 160, 60, 20,
       TextSource::kLanguage, kTextBrowse, nullptr},
      {BtnResidentCheck, "BtnResidentCheck", WidgetKind::kButton, PnlResident, 0, 295, 215, 65, 25,
       TextSource::kLanguage, kTextCheck, nullptr},
      {FrmResidentProfiles, "FrmResidentProfiles", WidgetKind::kFrame, PnlResident, 0, 5, 240, 360, 55,
       TextSource::kLanguage, kTextProfiles, nullptr},
      {CmbResidentProfiles, "CmbResidentProfiles", WidgetKind::kList, PnlResident, 0, 20, 260, 175, 25,
       TextSource::kNone, 0, nullptr},
      {BtnResidentProfileLoad, "BtnResidentProfileLoad", WidgetKind::kButton, PnlResident, 0, 205, 260, 75,
       25, TextSource::kLanguage, kTextLoad, nullptr},
      {BtnResidentProfileSave, "BtnResidentProfileSave", WidgetKind::kButton, PnlResident, 0, 285, 260, 75,
       25, TextSource::kLanguage, kTextSave, nullptr},
      {BtnResidentStart, "BtnResidentStart", WidgetKind::kButton, PnlResident, 1, 5, 5, 75, 25,
       TextSource::kLanguage, kTextStart, nullptr},
      {EdtResidentLog, "EdtResidentLog", WidgetKind::kLogView, PnlResident, 1, 5, 35, 360, 260,
       TextSource::kNone, 0, nullptr},
      {BtnResidentCancel, "BtnResidentCancel", WidgetKind::kButton, PnlResident, 1, 85, 5, 70, 25,
       TextSource::kLanguage, kTextCancel, nullptr},
      {PrgResident, "PrgResident", WidgetKind::kProgressBar, PnlResident, 1, 160, 5, 205, 25,
       TextSource::kNone, 0, nullptr},
      {TxtUserlibSource, "TxtUserlibSource", WidgetKind::kLabel, PnlMain, 2, 10, 5, 85, 15,
       TextSource::kLanguageColon, kTextSourceFile, nullptr},
      {StrUserlibSource, "StrUserlibSource", WidgetKind::kField, PnlMain, 2, 95, 5, 215, 20,
       TextSource::kNone, 0, nullptr},
      {BtnUserlibSource, "BtnUserlibSource", WidgetKind::kButton, PnlMain, 2, 315, 5, 65, 20,
       TextSource::kLanguage, kTextBrowse, nullptr},
      {PnlUserlib, "PnlUserlib", WidgetKind::kTabSet, PnlMain, 2, 5, 30, 375, 323, TextSource::kNone, 0,
       nullptr},
      {FrmUserlibOptions, "FrmUserlibOptions", WidgetKind::kFrame, PnlUserlib, 0, 5, 5, 355, 110,
       TextSource::kLanguage, kTextSettings, nullptr},
      {ChkUserlibUnicode, "ChkUserlibUnicode", WidgetKind::kCheckBox, PnlUserlib, 0, 10, 20, 170, 20,
       TextSource::kLanguage, kTextUnicode, nullptr},
      {ChkUserlibThreadSafe, "ChkUserlibThreadSafe", WidgetKind::kCheckBox, PnlUserlib, 0, 180, 20, 170, 20,
       TextSource::kLanguage, kTextThreadSafe, nullptr},
      {ChkUserlibLogFile, "ChkUserlibLogFile", WidgetKind::kCheckBox, PnlUserlib, 0, 10, 44, 170, 20,
       TextSource::kLanguage, kTextLogFile, nullptr},
      {ChkUserlibBatFile, "ChkUserlibBatFile", WidgetKind::kCheckBox, PnlUserlib, 0, 180, 44, 170, 20,
       TextSource::kLanguage, kTextReplayScript, nullptr},
      {ChkUserlibDontBuildLib, "ChkUserlibDontBuildLib", WidgetKind::kCheckBox, PnlUserlib, 0, 10, 68, 170,
       20, TextSource::kLanguage, kTextDontBuildLib, nullptr},
      {ChkUserlibDontKeepSrcFiles, "ChkUserlibDontKeepSrcFiles", WidgetKind::kCheckBox, PnlUserlib, 0, 180,
       68, 170, 20, TextSource::kLanguage, kTextDontKeepWorkFiles, nullptr},
      {ChkUserlibInlineASM, "ChkUserlibInlineASM", WidgetKind::kCheckBox, PnlUserlib, 0, 10, 92, 170, 20,
       TextSource::kLanguage, kTextInlineAsm, nullptr},
      {TxtUserlibLibName, "TxtUserlibLibName", WidgetKind::kLabel, PnlUserlib, 0, 5, 120, 90, 15,
       TextSource::kLanguage, kTextLibNameLabel, "Library name"},
      {StrUserlibLibName, "StrUserlibLibName", WidgetKind::kField, PnlUserlib, 0, 100, 115, 260, 20,
       TextSource::kNone, 0, nullptr},
      {TxtUserlibDirProject, "TxtUserlibDirProject", WidgetKind::kLabel, PnlUserlib, 0, 5, 145, 90, 15,
       TextSource::kLanguage, kTextProjectDirectory, nullptr},
      {StrUserlibDirProject, "StrUserlibDirProject", WidgetKind::kField, PnlUserlib, 0, 100, 140, 195, 20,
       TextSource::kNone, 0, nullptr},
      {BtnUserlibDirProject, "BtnUserlibDirProject", WidgetKind::kButton, PnlUserlib, 0, 300, 140, 60, 20,
       TextSource::kLanguage, kTextBrowse, nullptr},
      {TxtUserlibHelpFile, "TxtUserlibHelpFile", WidgetKind::kLabel, PnlUserlib, 0, 5, 170, 90, 15,
       TextSource::kLanguage, kTextHelpFile, nullptr},
      {StrUserlibHelpFile, "StrUserlibHelpFile", WidgetKind::kField, PnlUserlib, 0, 100, 165, 195, 20,
       TextSource::kNone, 0, nullptr},
      {BtnUserlibHelpFile, "BtnUserlibHelpFile", WidgetKind::kButton, PnlUserlib, 0, 300, 165, 60, 20,
       TextSource::kLanguage, kTextBrowse, nullptr},
      {TxtUserlibSubsystem, "TxtUserlibSubsystem", WidgetKind::kLabel, PnlUserlib, 0, 5, 195, 90, 15,
       TextSource::kLanguage, kTextSubsystem, nullptr},
      {CmbUserlibSubsystem, "CmbUserlibSubsystem", WidgetKind::kList, PnlUserlib, 0, 100, 190, 260, 25,
       TextSource::kNone, 0, nullptr},
      {BtnUserlibCheck, "BtnUserlibCheck", WidgetKind::kButton, PnlUserlib, 0, 295, 215, 65, 25,
       TextSource::kLanguage, kTextCheck, nullptr},
      {TxtUserlibJobs, "TxtUserlibJobs", WidgetKind::kLabel, PnlUserlib, 0, 5, 222, 90, 15,
       TextSource::kLanguage, kTextJobs, nullptr},
      {CmbUserlibJobs, "CmbUserlibJobs", WidgetKind::kList, PnlUserlib, 0, 100, 217, 110, 22,
       TextSource::kNone, 0, nullptr},
      {FrmUserlibProfiles, "FrmUserlibProfiles", WidgetKind::kFrame, PnlUserlib, 0, 5, 240, 360, 55,
       TextSource::kLanguage, kTextProfiles, nullptr},
      {CmbUserlibProfiles, "CmbUserlibProfiles", WidgetKind::kList, PnlUserlib, 0, 20, 260, 175, 25,
       TextSource::kNone, 0, nullptr},
      {BtnUserlibProfileLoad, "BtnUserlibProfileLoad", WidgetKind::kButton, PnlUserlib, 0, 205, 260, 75, 25,
       TextSource::kLanguage, kTextLoad, nullptr},
      {BtnUserlibProfileSave, "BtnUserlibProfileSave", WidgetKind::kButton, PnlUserlib, 0, 285, 260, 75, 25,
       TextSource::kLanguage, kTextSave, nullptr},
      {BtnUserlibStart, "BtnUserlibStart", WidgetKind::kButton, PnlUserlib, 1, 5, 5, 75, 25,
       TextSource::kLanguage, kTextStart, nullptr},
      {EdtUserlibLog, "EdtUserlibLog", WidgetKind::kLogView, PnlUserlib, 1, 5, 35, 360, 260,
       TextSource::kNone, 0, nullptr},
      {BtnUserlibCancel, "BtnUserlibCancel", WidgetKind::kButton, PnlUserlib, 1, 85, 5, 70, 25,
       TextSource::kLanguage, kTextCancel, nullptr},
      {PrgUserlib, "PrgUserlib", WidgetKind::kProgressBar, PnlUserlib, 1, 160, 5, 205, 25, TextSource::kNone,
       0, nullptr},
  };
  return table;
}

const std::vector<TabCaption>& TabCaptions() {
  static const std::vector<TabCaption> captions = {
      {PnlMain, 0, kTextSettings},      {PnlMain, 1, kTextResident},        {PnlMain, 2, kTextUserLibrary},
      {PnlResident, 0, kTextOptions},   {PnlResident, 1, kTextResidentLog}, {PnlUserlib, 0, kTextOptions},
      {PnlUserlib, 1, kTextUserlibLog},
  };
  return captions;
}

namespace {

// How a widget follows the window's growth.
enum Follow : unsigned {
  kStays = 0,
  kMovesRight = 1,  // x + dx
  kWidens = 2,      // w + dx
  kHeightens = 4,   // h + dy
};

unsigned FollowOf(int number) {
  switch (number) {
    case PnlMain:
    case PnlResident:
    case PnlUserlib:
    case EdtResidentLog:
    case EdtUserlibLog:
      return kWidens | kHeightens;
    case FrmPaths:
    case FrmLanguage:
    case FrmIdeTools:
    case FrmPathProfiles:
    case FrmResidentOptions:
    case FrmResidentProfiles:
    case FrmUserlibOptions:
    case FrmUserlibProfiles:
    case StrPathPureBasic:
    case StrPathPBCompiler:
    case StrPathFasm:
    case StrPathObj2Lib:
    case StrPathLibMaker:
    case CmbLanguage:
    case ChkAlwaysAsk:
    case CmbPathProfiles:
    case StrResidentSource:
    case StrResidentLibName:
    case StrResidentOutput:
    case StrResidentDirProject:
    case CmbResidentProfiles:
    case StrUserlibSource:
    case StrUserlibLibName:
    case StrUserlibDirProject:
    case StrUserlibHelpFile:
    case CmbUserlibSubsystem:
    case CmbUserlibProfiles:
    case PrgResident:
    case PrgUserlib:
      return kWidens;
    case BtnPathPureBasic:
    case BtnPathPBCompiler:
    case BtnPathFasm:
    case BtnPathObj2Lib:
    case BtnPathLibMaker:
    case TxtStatePureBasic:
    case TxtStatePBCompiler:
    case TxtStateFasm:
    case TxtStateObj2Lib:
    case TxtStateLibMaker:
    case BtnPathProfileLoad:
    case BtnPathProfileSave:
    case TxtVersion:
    case BtnResidentSource:
    case BtnResidentDirProject:
    case BtnResidentCheck:
    case BtnResidentProfileLoad:
    case BtnResidentProfileSave:
    case BtnUserlibSource:
    case BtnUserlibDirProject:
    case BtnUserlibHelpFile:
    case BtnUserlibCheck:
    case BtnUserlibProfileLoad:
    case BtnUserlibProfileSave:
      return kMovesRight;
    default:
      return kStays;
  }
}

}  // namespace

WidgetRect PlaceWidget(const WidgetSpec& spec, int dx, int dy) {
  if (dx < 0) dx = 0;
  if (dy < 0) dy = 0;
  const unsigned follow = FollowOf(spec.number);
  WidgetRect r{spec.x, spec.y, spec.w, spec.h};
  if (follow & kMovesRight) r.x += dx;
  if (follow & kWidens) r.w += dx;
  if (follow & kHeightens) r.h += dy;
  return r;
}

// Returns a pointer into the static table, so it stays valid while the program runs and must not
// be deleted. An unknown number gives null, which the caller has to test for.
const WidgetSpec* FindWidget(int number) {
  // A plain scan from the top. If two rows had the same number, the first would win and the second
  // could not be reached this way, so numbers must stay unique.
  for (const WidgetSpec& spec : WidgetTable()) {
    if (spec.number == number) return &spec;
  }
  return nullptr;
}

std::string WidgetText(const WidgetSpec& spec, const std::function<std::string(int)>& language_text) {
  switch (spec.source) {
    case TextSource::kLanguage: {
      // A language file older than the text gets the fixed one, if any.
      std::string text = language_text(spec.index);
      if (text.empty() && spec.fixed != nullptr) text = spec.fixed;
      return text;
    }
    case TextSource::kLanguageColon: {
      // ":" in English, no-break space and ":" in French; " :" where the
      // file does not say.
      const std::string colon = language_text(kTextLabelColon);
      return language_text(spec.index) + (colon.empty() ? " :" : colon);
    }
    case TextSource::kFixed:
      return spec.fixed;
    case TextSource::kNone:
      break;
  }
  return std::string();
}
