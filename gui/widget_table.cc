#include "gui/widget_table.h"

#include "core/text_ids.h"

const std::vector<WidgetSpec>& WidgetTable() {
  static const std::vector<WidgetSpec> table = {
      {55, "PnlMain", WidgetKind::kTabSet, -1, 0, 5, 5, 390, 390, TextSource::kNone, 0, nullptr},
      {42, "FrmPaths", WidgetKind::kFrame, 55, 0, 5, 5, 375, 170, TextSource::kLanguage, 29, nullptr},
      {71, "TxtPureBasic", WidgetKind::kLabel, 55, 0, 10, 25, 65, 15, TextSource::kLanguage, 26, nullptr},
      {58, "StrPathPureBasic", WidgetKind::kField, 55, 0, 80, 25, 185, 20, TextSource::kNone, 0, nullptr},
      {0, "BtnPathPureBasic", WidgetKind::kButton, 55, 0, 275, 25, 60, 20, TextSource::kLanguage, 14,
       nullptr},
      {50, "TxtStatePureBasic", WidgetKind::kLabel, 55, 0, 340, 25, 25, 20, TextSource::kNone, 0, nullptr},
      {72, "TxtPBCompiler", WidgetKind::kLabel, 55, 0, 10, 55, 65, 15, TextSource::kLanguage, 27, nullptr},
      {59, "StrPathPBCompiler", WidgetKind::kField, 55, 0, 80, 55, 185, 20, TextSource::kNone, 0, nullptr},
      {1, "BtnPathPBCompiler", WidgetKind::kButton, 55, 0, 275, 55, 60, 20, TextSource::kLanguage, 14,
       nullptr},
      {51, "TxtStatePBCompiler", WidgetKind::kLabel, 55, 0, 340, 55, 25, 20, TextSource::kNone, 0, nullptr},
      {73, "TxtFasm", WidgetKind::kLabel, 55, 0, 10, 85, 65, 15, TextSource::kFixed, 0, "Fasm"},
      {60, "StrPathFasm", WidgetKind::kField, 55, 0, 80, 85, 185, 20, TextSource::kNone, 0, nullptr},
      {2, "BtnPathFasm", WidgetKind::kButton, 55, 0, 275, 85, 60, 20, TextSource::kLanguage, 14, nullptr},
      {52, "TxtStateFasm", WidgetKind::kLabel, 55, 0, 340, 85, 25, 20, TextSource::kNone, 0, nullptr},
      {74, "TxtObj2Lib", WidgetKind::kLabel, 55, 0, 10, 115, 65, 15, TextSource::kLanguage,
       kTextArchiverLabel, "Obj2Lib"},
      {61, "StrPathObj2Lib", WidgetKind::kField, 55, 0, 80, 115, 185, 20, TextSource::kNone, 0, nullptr},
      {3, "BtnPathObj2Lib", WidgetKind::kButton, 55, 0, 275, 115, 60, 20, TextSource::kLanguage, 14, nullptr},
      {53, "TxtStateObj2Lib", WidgetKind::kLabel, 55, 0, 340, 115, 25, 20, TextSource::kNone, 0, nullptr},
      {75, "TxtLibMaker", WidgetKind::kLabel, 55, 0, 10, 145, 65, 15, TextSource::kFixed, 0, "LibMaker"},
      {62, "StrPathLibMaker", WidgetKind::kField, 55, 0, 80, 145, 185, 20, TextSource::kNone, 0, nullptr},
      {4, "BtnPathLibMaker", WidgetKind::kButton, 55, 0, 275, 145, 60, 20, TextSource::kLanguage, 14,
       nullptr},
      {54, "TxtStateLibMaker", WidgetKind::kLabel, 55, 0, 340, 145, 25, 20, TextSource::kNone, 0, nullptr},
      {43, "FrmLanguage", WidgetKind::kFrame, 55, 0, 5, 180, 375, 65, TextSource::kLanguage, 22, nullptr},
      {76, "TxtLanguage", WidgetKind::kLabel, 55, 0, 10, 200, 70, 15, TextSource::kLanguageColon, 32,
       nullptr},
      {35, "CmbLanguage", WidgetKind::kList, 55, 0, 80, 195, 295, 25, TextSource::kNone, 0, nullptr},
      {22, "ChkAlwaysAsk", WidgetKind::kCheckBox, 55, 0, 10, 225, 365, 15, TextSource::kLanguage, 31,
       nullptr},
      {49, "FrmIdeTools", WidgetKind::kFrame, 55, 0, 5, 250, 375, 50, TextSource::kLanguage, 49, nullptr},
      {20, "BtnIdeTools", WidgetKind::kButton, 55, 0, 10, 265, 180, 25, TextSource::kLanguage, 50, nullptr},
      {91, "TxtVersion", WidgetKind::kLabel, 55, 0, 200, 270, 170, 15, TextSource::kFixed, 0,
       "Quillon " QUILLON_VERSION},
      {44, "FrmPathProfiles", WidgetKind::kFrame, 55, 0, 5, 305, 375, 55, TextSource::kLanguage, 23, nullptr},
      {36, "CmbPathProfiles", WidgetKind::kList, 55, 0, 20, 325, 180, 25, TextSource::kNone, 0, nullptr},
      {5, "BtnPathProfileLoad", WidgetKind::kButton, 55, 0, 215, 325, 75, 25, TextSource::kLanguage, 24,
       nullptr},
      {6, "BtnPathProfileSave", WidgetKind::kButton, 55, 0, 295, 325, 75, 25, TextSource::kLanguage, 25,
       nullptr},
      {77, "TxtResidentSource", WidgetKind::kLabel, 55, 1, 10, 5, 85, 15, TextSource::kLanguageColon, 3,
       nullptr},
      {66, "StrResidentSource", WidgetKind::kField, 55, 1, 95, 5, 215, 20, TextSource::kNone, 0, nullptr},
      {7, "BtnResidentSource", WidgetKind::kButton, 55, 1, 315, 5, 65, 20, TextSource::kLanguage, 14,
       nullptr},
      {56, "PnlResident", WidgetKind::kTabSet, 55, 1, 5, 30, 375, 325, TextSource::kNone, 0, nullptr},
      {45, "FrmResidentOptions", WidgetKind::kFrame, 56, 0, 5, 5, 355, 95, TextSource::kLanguage, 5, nullptr},
      {23, "ChkResidentUnicode", WidgetKind::kCheckBox, 56, 0, 10, 20, 170, 20, TextSource::kLanguage, 6,
       nullptr},
      {24, "ChkResidentThreadSafe", WidgetKind::kCheckBox, 56, 0, 180, 20, 170, 20, TextSource::kLanguage, 7,
       nullptr},
      {25, "ChkResidentLogFile", WidgetKind::kCheckBox, 56, 0, 10, 45, 170, 20, TextSource::kLanguage, 8,
       nullptr},
      {26, "ChkResidentBatFile", WidgetKind::kCheckBox, 56, 0, 180, 45, 170, 20, TextSource::kLanguage, 9,
       nullptr},
      {33, "ChkResidentInlineASM", WidgetKind::kCheckBox, 56, 0, 10, 70, 170, 20, TextSource::kLanguage, 53,
       nullptr},
      {78, "TxtResidentLibName", WidgetKind::kLabel, 56, 0, 5, 110, 80, 15, TextSource::kLanguage, 19,
       nullptr},
      {63, "StrResidentLibName", WidgetKind::kField, 56, 0, 100, 110, 260, 20, TextSource::kNone, 0, nullptr},
      {79, "TxtResidentOutput", WidgetKind::kLabel, 56, 0, 5, 135, 80, 15, TextSource::kLanguage, 12,
       nullptr},
      {64, "StrResidentOutput", WidgetKind::kField, 56, 0, 100, 135, 260, 20, TextSource::kNone, 0, nullptr},
      {80, "TxtResidentDirProject", WidgetKind::kLabel, 56, 0, 5, 160, 90, 15, TextSource::kLanguage, 16,
       nullptr},
      {65, "StrResidentDirProject", WidgetKind::kField, 56, 0, 100, 160, 195, 20, TextSource::kNone, 0,
       nullptr},
      {19, "BtnResidentDirProject", WidgetKind::kButton, 56, 0, 300, 160, 60, 20, TextSource::kLanguage, 14,
       nullptr},
      {8, "BtnResidentCheck", WidgetKind::kButton, 56, 0, 295, 215, 65, 25, TextSource::kLanguage, 18,
       nullptr},
      {46, "FrmResidentProfiles", WidgetKind::kFrame, 56, 0, 5, 240, 360, 55, TextSource::kLanguage, 23,
       nullptr},
      {37, "CmbResidentProfiles", WidgetKind::kList, 56, 0, 20, 260, 175, 25, TextSource::kNone, 0, nullptr},
      {9, "BtnResidentProfileLoad", WidgetKind::kButton, 56, 0, 205, 260, 75, 25, TextSource::kLanguage, 24,
       nullptr},
      {10, "BtnResidentProfileSave", WidgetKind::kButton, 56, 0, 285, 260, 75, 25, TextSource::kLanguage, 25,
       nullptr},
      {11, "BtnResidentStart", WidgetKind::kButton, 56, 1, 5, 5, 75, 25, TextSource::kLanguage, 20, nullptr},
      {40, "EdtResidentLog", WidgetKind::kLogView, 56, 1, 5, 35, 360, 260, TextSource::kNone, 0, nullptr},
      {87, "BtnResidentCancel", WidgetKind::kButton, 56, 1, 85, 5, 70, 25, TextSource::kLanguage, 152,
       nullptr},
      {88, "PrgResident", WidgetKind::kProgressBar, 56, 1, 160, 5, 205, 25, TextSource::kNone, 0, nullptr},
      {85, "TxtUserlibSource", WidgetKind::kLabel, 55, 2, 10, 5, 85, 15, TextSource::kLanguageColon, 3,
       nullptr},
      {67, "StrUserlibSource", WidgetKind::kField, 55, 2, 95, 5, 215, 20, TextSource::kNone, 0, nullptr},
      {12, "BtnUserlibSource", WidgetKind::kButton, 55, 2, 315, 5, 65, 20, TextSource::kLanguage, 14,
       nullptr},
      {57, "PnlUserlib", WidgetKind::kTabSet, 55, 2, 5, 30, 375, 323, TextSource::kNone, 0, nullptr},
      {47, "FrmUserlibOptions", WidgetKind::kFrame, 57, 0, 5, 5, 355, 110, TextSource::kLanguage, 5, nullptr},
      {27, "ChkUserlibUnicode", WidgetKind::kCheckBox, 57, 0, 10, 20, 170, 20, TextSource::kLanguage, 6,
       nullptr},
      {28, "ChkUserlibThreadSafe", WidgetKind::kCheckBox, 57, 0, 180, 20, 170, 20, TextSource::kLanguage, 7,
       nullptr},
      {29, "ChkUserlibLogFile", WidgetKind::kCheckBox, 57, 0, 10, 44, 170, 20, TextSource::kLanguage, 8,
       nullptr},
      {30, "ChkUserlibBatFile", WidgetKind::kCheckBox, 57, 0, 180, 44, 170, 20, TextSource::kLanguage, 9,
       nullptr},
      {31, "ChkUserlibDontBuildLib", WidgetKind::kCheckBox, 57, 0, 10, 68, 170, 20, TextSource::kLanguage, 10,
       nullptr},
      {32, "ChkUserlibDontKeepSrcFiles", WidgetKind::kCheckBox, 57, 0, 180, 68, 170, 20,
       TextSource::kLanguage, 11, nullptr},
      {34, "ChkUserlibInlineASM", WidgetKind::kCheckBox, 57, 0, 10, 92, 170, 20, TextSource::kLanguage, 53,
       nullptr},
      {81, "TxtUserlibLibName", WidgetKind::kLabel, 57, 0, 5, 120, 90, 15, TextSource::kLanguage,
       kTextLibNameLabel, "Library name"},
      {68, "StrUserlibLibName", WidgetKind::kField, 57, 0, 100, 115, 260, 20, TextSource::kNone, 0, nullptr},
      {82, "TxtUserlibDirProject", WidgetKind::kLabel, 57, 0, 5, 145, 90, 15, TextSource::kLanguage, 16,
       nullptr},
      {69, "StrUserlibDirProject", WidgetKind::kField, 57, 0, 100, 140, 195, 20, TextSource::kNone, 0,
       nullptr},
      {13, "BtnUserlibDirProject", WidgetKind::kButton, 57, 0, 300, 140, 60, 20, TextSource::kLanguage, 14,
       nullptr},
      {83, "TxtUserlibHelpFile", WidgetKind::kLabel, 57, 0, 5, 170, 90, 15, TextSource::kLanguage, 15,
       nullptr},
      {70, "StrUserlibHelpFile", WidgetKind::kField, 57, 0, 100, 165, 195, 20, TextSource::kNone, 0, nullptr},
      {14, "BtnUserlibHelpFile", WidgetKind::kButton, 57, 0, 300, 165, 60, 20, TextSource::kLanguage, 14,
       nullptr},
      {84, "TxtUserlibSubsystem", WidgetKind::kLabel, 57, 0, 5, 195, 90, 15, TextSource::kLanguage, 17,
       nullptr},
      {39, "CmbUserlibSubsystem", WidgetKind::kList, 57, 0, 100, 190, 260, 25, TextSource::kNone, 0, nullptr},
      {15, "BtnUserlibCheck", WidgetKind::kButton, 57, 0, 295, 215, 65, 25, TextSource::kLanguage, 18,
       nullptr},
      {92, "TxtUserlibJobs", WidgetKind::kLabel, 57, 0, 5, 222, 90, 15, TextSource::kLanguage, 154, nullptr},
      {93, "CmbUserlibJobs", WidgetKind::kList, 57, 0, 100, 217, 110, 22, TextSource::kNone, 0, nullptr},
      {48, "FrmUserlibProfiles", WidgetKind::kFrame, 57, 0, 5, 240, 360, 55, TextSource::kLanguage, 23,
       nullptr},
      {38, "CmbUserlibProfiles", WidgetKind::kList, 57, 0, 20, 260, 175, 25, TextSource::kNone, 0, nullptr},
      {16, "BtnUserlibProfileLoad", WidgetKind::kButton, 57, 0, 205, 260, 75, 25, TextSource::kLanguage, 24,
       nullptr},
      {17, "BtnUserlibProfileSave", WidgetKind::kButton, 57, 0, 285, 260, 75, 25, TextSource::kLanguage, 25,
       nullptr},
      {18, "BtnUserlibStart", WidgetKind::kButton, 57, 1, 5, 5, 75, 25, TextSource::kLanguage, 20, nullptr},
      {41, "EdtUserlibLog", WidgetKind::kLogView, 57, 1, 5, 35, 360, 260, TextSource::kNone, 0, nullptr},
      {89, "BtnUserlibCancel", WidgetKind::kButton, 57, 1, 85, 5, 70, 25, TextSource::kLanguage, 152,
       nullptr},
      {90, "PrgUserlib", WidgetKind::kProgressBar, 57, 1, 160, 5, 205, 25, TextSource::kNone, 0, nullptr},
  };
  return table;
}

const std::vector<TabCaption>& TabCaptions() {
  static const std::vector<TabCaption> captions = {
      {55, 0, 5}, {55, 1, 2}, {55, 2, 28}, {56, 0, 4}, {56, 1, 21}, {57, 0, 4}, {57, 1, 30},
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

const WidgetSpec* FindWidget(int number) {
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
