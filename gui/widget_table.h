// The window's widgets as one table: number, name, kind, container, place,
// size and text source. The window builder and the language re-labelling
// both read it, so the two can never disagree.
#ifndef QUILLON_GUI_WIDGET_TABLE_H_
#define QUILLON_GUI_WIDGET_TABLE_H_

#include <functional>
#include <string>
#include <vector>

#include "core/text_ids.h"

enum class WidgetKind {
  kTabSet, kFrame, kLabel, kField, kReadOnlyField, kCheckBox, kButton, kList, kLogView, kProgressBar
};

enum class TextSource {
  kNone,         // no text (lists, log views, lamps, fields)
  kLanguage,     // text `index` of the language table
  kLanguageColon,// text `index` + " :"
  kFixed,        // `fixed` as is
};

struct WidgetSpec {
  int number;
  const char* name;
  WidgetKind kind;
  int parent;  // tab set number holding the widget, -1 for the window
  int page;    // page of that tab set
  int x, y, w, h;
  TextSource source;
  int index;          // language index for kLanguage / kLanguageColon
  const char* fixed;  // for kFixed; for kLanguage, the text when the language file lacks it
};

// Tab captions: page `page` of tab set `tabset` shows language text `index`.
struct TabCaption {
  int tabset;
  int page;
  int index;
};

inline constexpr int kMainWindow = 86;
inline constexpr int kWindowWidth = 402;
inline constexpr int kWindowHeight = 400;
inline constexpr int kWindowTitleText = kTextTitle;

// The widget numbers, by the names the widget table gives them.
enum Widget : int {
  BtnPathPureBasic = 0,
  BtnPathPBCompiler = 1,
  BtnPathFasm = 2,
  BtnPathObj2Lib = 3,
  BtnPathLibMaker = 4,
  BtnPathProfileLoad = 5,
  BtnPathProfileSave = 6,
  BtnResidentSource = 7,
  BtnResidentCheck = 8,
  BtnResidentProfileLoad = 9,
  BtnResidentProfileSave = 10,
  BtnResidentStart = 11,
  BtnUserlibSource = 12,
  BtnUserlibDirProject = 13,
  BtnUserlibHelpFile = 14,
  BtnUserlibCheck = 15,
  BtnUserlibProfileLoad = 16,
  BtnUserlibProfileSave = 17,
  BtnUserlibStart = 18,
  BtnResidentDirProject = 19,
  BtnIdeTools = 20,
  ChkAlwaysAsk = 22,
  ChkResidentUnicode = 23,
  ChkResidentThreadSafe = 24,
  ChkResidentLogFile = 25,
  ChkResidentBatFile = 26,
  ChkUserlibUnicode = 27,
  ChkUserlibThreadSafe = 28,
  ChkUserlibLogFile = 29,
  ChkUserlibBatFile = 30,
  ChkUserlibDontBuildLib = 31,
  ChkUserlibDontKeepSrcFiles = 32,
  ChkResidentInlineASM = 33,
  ChkUserlibInlineASM = 34,
  CmbLanguage = 35,
  CmbPathProfiles = 36,
  CmbResidentProfiles = 37,
  CmbUserlibProfiles = 38,
  CmbUserlibSubsystem = 39,
  EdtResidentLog = 40,
  EdtUserlibLog = 41,
  FrmPaths = 42,
  FrmLanguage = 43,
  FrmPathProfiles = 44,
  FrmResidentOptions = 45,
  FrmResidentProfiles = 46,
  FrmUserlibOptions = 47,
  FrmUserlibProfiles = 48,
  FrmIdeTools = 49,
  TxtStatePureBasic = 50,
  TxtStatePBCompiler = 51,
  TxtStateFasm = 52,
  TxtStateObj2Lib = 53,
  TxtStateLibMaker = 54,
  PnlMain = 55,
  PnlResident = 56,
  PnlUserlib = 57,
  StrPathPureBasic = 58,
  StrPathPBCompiler = 59,
  StrPathFasm = 60,
  StrPathObj2Lib = 61,
  StrPathLibMaker = 62,
  StrResidentLibName = 63,
  StrResidentOutput = 64,
  StrResidentDirProject = 65,
  StrResidentSource = 66,
  StrUserlibSource = 67,
  StrUserlibLibName = 68,
  StrUserlibDirProject = 69,
  StrUserlibHelpFile = 70,
  // The labels before the fields.
  TxtPureBasic = 71,
  TxtPBCompiler = 72,
  TxtFasm = 73,
  TxtObj2Lib = 74,
  TxtLibMaker = 75,
  TxtLanguage = 76,
  TxtResidentSource = 77,
  TxtResidentLibName = 78,
  TxtResidentOutput = 79,
  TxtResidentDirProject = 80,
  TxtUserlibLibName = 81,
  TxtUserlibDirProject = 82,
  TxtUserlibHelpFile = 83,
  TxtUserlibSubsystem = 84,
  TxtUserlibSource = 85,
  // Beside the start buttons: stopping a running build and its progress.
  BtnResidentCancel = 87,
  PrgResident = 88,
  BtnUserlibCancel = 89,
  PrgUserlib = 90,
  // Beside the IDE button: the program's name and version.
  TxtVersion = 91,
  // Left of the user library's Check button: how many assembler runs go
  // side by side ("automatic": one per processor).
  TxtUserlibJobs = 92,
  CmbUserlibJobs = 93,
};

// Every widget, in creation order (the order that puts each in its container).
const std::vector<WidgetSpec>& WidgetTable();

// The captions of the tab pages of PnlMain, PnlResident and PnlUserlib.
const std::vector<TabCaption>& TabCaptions();

// The table entry of widget `number`, or nullptr.
const WidgetSpec* FindWidget(int number);

// Where a widget goes in a window whose client area is `dx` wider and `dy`
// taller than kWindowWidth x kWindowHeight (negative values count as 0):
// the tab sets and log views take the extra room, path and name fields and
// lists the extra width, and what stands right of them moves along. With
// dx = dy = 0 every widget has the place and size of the table.
struct WidgetRect {
  int x, y, w, h;
};
WidgetRect PlaceWidget(const WidgetSpec& spec, int dx, int dy);

// The text the table gives a widget, taking language texts from
// `language_text` (empty for kNone).
std::string WidgetText(const WidgetSpec& spec, const std::function<std::string(int)>& language_text);

#endif  // QUILLON_GUI_WIDGET_TABLE_H_
