// The real GTK window under a display (xvfb-run in the test command).
#include "gui/gtk/window.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "core/build_cancel.h"
#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/text_ids.h"
#include "core/build.h"
#include "gui/window_build.h"
#include "preferences/app_prefs.h"
#include "gui/fake_window.h"
#include "testing/run_capture.h"
#include "gui/gtk/event_loop.h"
#include "gui/gtk/test_support.h"
#include "preferences/language.h"
#include "preferences/text_convert.h"
#include "gui/window_actions.h"
#include "gui/window_actions_test_support.h"
#include "testing/files.h"
#include "testing/wait_until.h"
#include "pipeline/build_thread.h"

namespace {

using window_test::Drivers;

std::string LanguageTextOf(int k) { return LanguageText(k); }

class GtkWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUILLON_REQUIRE_DISPLAY();
    folder_ = std::make_unique<window_test::WindowFolder>();
    SetDefaultWidgetFont();
    window_ = std::make_unique<GtkWindowModel>();
    ASSERT_TRUE(window_->Create(LanguageTextOf));
  }
  void TearDown() override {
    loop_.reset();
    window_.reset();
    if (gtk_test::GtkReady()) gtk_test::Drain();
    folder_.reset();
  }

  // The window filled as at start, with its event loop on scripted dialogs.
  void StartWindow() {
    BuildMainWindowContents(*window_);
    window_->Show();
    loop_ = std::make_unique<WindowEventLoop>(*window_, dialogs_);
    gtk_test::Drain();
  }
  void Click(int button) { gtk_button_clicked(GTK_BUTTON(window_->Widget(button))); }

  // Both build tabs complete and every tool usable, so that a Start starts.
  void ValidTabs() {
    folder_->ShowUsableTools(*window_);
    qtest::WriteFile("Demo.pb", "x");
    for (int source : {StrUserlibSource, StrResidentSource})
      window_->SetText(source, folder_->dir() + "Demo.pb");
    for (int name : {StrUserlibLibName, StrResidentLibName, StrResidentOutput})
      window_->SetText(name, "Demo");
    window_->SetText(StrUserlibDirProject, folder_->dir() + "project/");
    window_->SetText(StrResidentDirProject, folder_->dir() + "resident/");
  }
  std::string Utf8(int k) { return Iso885915ToUtf8(WidgetText(*FindWidget(k), LanguageTextOf)); }

  // Position of a placed widget inside its container, read from GTK.
  void ChildPosition(int number, int* x, int* y) {
    const WidgetSpec* spec = FindWidget(number);
    gtk_container_child_get(GTK_CONTAINER(window_->Container(spec->parent, spec->page)),
                            window_->Placed(number), "x", x, "y", y, nullptr);
  }

  std::unique_ptr<window_test::WindowFolder> folder_;
  std::unique_ptr<GtkWindowModel> window_;
  std::unique_ptr<WindowEventLoop> loop_;
  ScriptedDialogs dialogs_;
};

TEST_F(GtkWindowTest, EveryWidgetOfTheTableExistsWithItsKindPlaceSizeAndText) {
  for (const WidgetSpec& spec : WidgetTable()) {
    SCOPED_TRACE(spec.name);
    GtkWidget* widget = window_->Widget(spec.number);
    GtkWidget* placed = window_->Placed(spec.number);
    ASSERT_NE(widget, nullptr);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(gtk_widget_get_parent(placed), window_->Container(spec.parent, spec.page));
    int x = -1, y = -1, w = -1, h = -1;
    ChildPosition(spec.number, &x, &y);
    gtk_widget_get_size_request(placed, &w, &h);
    EXPECT_EQ(x, spec.x);
    EXPECT_EQ(y, spec.y);
    EXPECT_EQ(w, spec.w);
    EXPECT_EQ(h, spec.h);
    const std::string text = Utf8(spec.number);
    switch (spec.kind) {
      case WidgetKind::kTabSet:
        ASSERT_TRUE(GTK_IS_NOTEBOOK(widget));
        EXPECT_TRUE(gtk_notebook_get_scrollable(GTK_NOTEBOOK(widget)));
        break;
      case WidgetKind::kFrame:
        ASSERT_TRUE(GTK_IS_FRAME(widget));
        EXPECT_EQ(gtk_frame_get_shadow_type(GTK_FRAME(widget)), GTK_SHADOW_ETCHED_IN);
        EXPECT_EQ(gtk_frame_get_label(GTK_FRAME(widget)), text);
        break;
      case WidgetKind::kLabel: {
        ASSERT_TRUE(GTK_IS_LABEL(widget));
        ASSERT_TRUE(GTK_IS_EVENT_BOX(placed));
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(widget)), text);
        gfloat xalign = -1, yalign = -1;
        gtk_misc_get_alignment(GTK_MISC(widget), &xalign, &yalign);
        // A lamp's mark is centred.
        const bool lamp = spec.number >= TxtStatePureBasic && spec.number <= TxtStateLibMaker;
        EXPECT_EQ(xalign, lamp ? 0.5f : 0.0f);
        EXPECT_EQ(yalign, 0.5f);
        break;
      }
      case WidgetKind::kField:
      case WidgetKind::kReadOnlyField:
        ASSERT_TRUE(GTK_IS_ENTRY(widget));
        EXPECT_EQ(gtk_editable_get_editable(GTK_EDITABLE(widget)) != FALSE, spec.kind == WidgetKind::kField);
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(widget)), "");
        break;
      case WidgetKind::kCheckBox:
        ASSERT_TRUE(GTK_IS_CHECK_BUTTON(widget));
        EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(widget)), text);
        EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)));
        break;
      case WidgetKind::kButton:
        ASSERT_TRUE(GTK_IS_BUTTON(widget));
        EXPECT_FALSE(GTK_IS_TOGGLE_BUTTON(widget));
        EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(widget)), text);
        EXPECT_TRUE(gtk_widget_get_sensitive(widget));
        break;
      case WidgetKind::kList:
        ASSERT_TRUE(GTK_IS_COMBO_BOX(widget));
        EXPECT_FALSE(GTK_IS_COMBO_BOX_ENTRY(widget));
        EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(widget)), -1);
        break;
      case WidgetKind::kProgressBar:
        ASSERT_TRUE(GTK_IS_PROGRESS_BAR(widget));
        EXPECT_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(widget)), 0.0);
        // A long text keeps its end, where a long step's count stands.
        EXPECT_EQ(gtk_progress_bar_get_ellipsize(GTK_PROGRESS_BAR(widget)), PANGO_ELLIPSIZE_MIDDLE);
        break;
      case WidgetKind::kLogView:
        ASSERT_TRUE(GTK_IS_TEXT_VIEW(widget));
        ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(placed));
        EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(widget)));
        EXPECT_EQ(gtk_scrolled_window_get_shadow_type(GTK_SCROLLED_WINDOW(placed)), GTK_SHADOW_ETCHED_IN);
        break;
    }
  }
  for (const TabCaption& c : TabCaptions()) {
    GtkNotebook* notebook = GTK_NOTEBOOK(window_->Widget(c.tabset));
    GtkWidget* page = gtk_notebook_get_nth_page(notebook, c.page);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page, window_->Container(c.tabset, c.page));
    EXPECT_TRUE(GTK_IS_FIXED(page));
    EXPECT_STREQ(gtk_notebook_get_tab_label_text(notebook, page), ("t" + std::to_string(c.index)).c_str());
  }
  EXPECT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(window_->Widget(PnlMain))), 3);
  EXPECT_EQ(window_->Widget(21), nullptr);  // number 21 is not used
}

TEST_F(GtkWindowTest, WindowIsResizableFromItsDefaultSizeCentredTitledAndUsesSans7) {
  GtkWindow* top = GTK_WINDOW(window_->Toplevel());
  EXPECT_STREQ(gtk_window_get_title(top), "t1");
  EXPECT_TRUE(gtk_window_get_resizable(top));
  GtkWindowPosition position = GTK_WIN_POS_NONE;
  g_object_get(top, "window-position", &position, nullptr);
  EXPECT_EQ(position, GTK_WIN_POS_CENTER);
  int w = 0, h = 0;
  gtk_widget_get_size_request(window_->Container(-1, 0), &w, &h);
  EXPECT_EQ(w, 402);
  EXPECT_EQ(h, 400);
  window_->Show();
  gtk_test::Drain();
  GtkAllocation client;
  gtk_widget_get_allocation(window_->Container(-1, 0), &client);
  EXPECT_EQ(client.width, 402);
  EXPECT_EQ(client.height, 400);
  for (int number : {BtnUserlibStart, StrPathPureBasic, CmbLanguage, FrmPaths}) {
    GtkWidget* widget = window_->Widget(number);
    gtk_widget_ensure_style(widget);
    gchar* font = pango_font_description_to_string(gtk_widget_get_style(widget)->font_desc);
    EXPECT_STREQ(font, "Sans 7") << number;
    g_free(font);
  }
}

TEST_F(GtkWindowTest, AllocatedGeometryOfShownWidgetsMatchesTheTable) {
  StartWindow();
  // Page 0 of 55 is shown: its widgets sit where the table puts them.
  GtkAllocation page;
  gtk_widget_get_allocation(window_->Container(PnlMain, 0), &page);
  for (int number : {StrPathPureBasic, TxtStateLibMaker, CmbPathProfiles, BtnIdeTools}) {
    const WidgetSpec* spec = FindWidget(number);
    GtkAllocation a;
    gtk_widget_get_allocation(window_->Placed(number), &a);
    EXPECT_EQ(a.x - page.x, spec->x) << spec->name;
    EXPECT_EQ(a.y - page.y, spec->y) << spec->name;
    EXPECT_EQ(a.width, spec->w) << spec->name;
    EXPECT_EQ(a.height, spec->h) << spec->name;
  }
  GtkAllocation tabs;
  gtk_widget_get_allocation(window_->Widget(PnlMain), &tabs);
  EXPECT_EQ(tabs.x, 5);
  EXPECT_EQ(tabs.y, 5);
  EXPECT_EQ(tabs.width, 390);
  EXPECT_EQ(tabs.height, 390);
}

// A size the tests enlarge the window to.
constexpr int kBigWidth = 640;
constexpr int kBigHeight = 560;

// Resizes the window (there is no window manager on the test display) and
// waits until its client area has the size.
void EnlargeWindow(GtkWindowModel& window, int width, int height) {
  gtk_window_move(GTK_WINDOW(window.Toplevel()), 0, 0);
  gtk_window_resize(GTK_WINDOW(window.Toplevel()), width, height);
  EXPECT_TRUE(gtk_test::RunUntil(
      [&] {
        GtkAllocation a;
        gtk_widget_get_allocation(window.Container(-1, 0), &a);
        return a.width == width && a.height == height;
      },
      10.0));
  gtk_test::Drain();
}

TEST_F(GtkWindowTest, AnEnlargedWindowGivesTheRoomToTheLogsAndFieldsAndShrinksBack) {
  StartWindow();
  const auto placed_as = [&](int number, int dx, int dy) {
    const WidgetSpec* spec = FindWidget(number);
    GtkAllocation page, a;
    gtk_widget_get_allocation(window_->Container(spec->parent, spec->page), &page);
    gtk_widget_get_allocation(window_->Placed(number), &a);
    const WidgetRect want = PlaceWidget(*spec, dx, dy);
    const int left = gtk_widget_get_has_window(window_->Container(spec->parent, spec->page)) ? 0 : page.x;
    const int top = gtk_widget_get_has_window(window_->Container(spec->parent, spec->page)) ? 0 : page.y;
    EXPECT_EQ(a.x - left, want.x) << spec->name;
    EXPECT_EQ(a.y - top, want.y) << spec->name;
    EXPECT_EQ(a.width, want.w) << spec->name;
    EXPECT_EQ(a.height, want.h) << spec->name;
  };
  EnlargeWindow(*window_, 402 + 200, 400 + 100);
  for (int number :
       {PnlMain, StrPathPureBasic, BtnPathPureBasic, TxtStatePureBasic, FrmPaths, CmbPathProfiles}) {
    placed_as(number, 200, 100);
  }
  window_->ShowPage(PnlMain, 2);
  window_->ShowPage(PnlUserlib, 1);
  gtk_test::Drain();
  for (int number : {PnlUserlib, EdtUserlibLog, PrgUserlib, BtnUserlibStart}) placed_as(number, 200, 100);
  GtkAllocation log;
  gtk_widget_get_allocation(window_->Placed(EdtUserlibLog), &log);
  EXPECT_EQ(log.width, 360 + 200);
  EXPECT_EQ(log.height, 260 + 100);
  // Long log lines scroll sideways instead of being cut or wrapped.
  EXPECT_EQ(gtk_text_view_get_wrap_mode(GTK_TEXT_VIEW(window_->Widget(EdtUserlibLog))), GTK_WRAP_NONE);
  // Back to the default size: the table's layout again.
  EnlargeWindow(*window_, 402, 400);
  for (int number : {PnlUserlib, EdtUserlibLog, StrUserlibSource, BtnUserlibSource}) placed_as(number, 0, 0);
}

TEST_F(GtkWindowTest, LampsShowTheColourOfEachRuleAndTheChecksReadItBack) {
  mkdir("pb", 0700);
  qtest::WriteFile("PBCOMPILER", "binary");
  chmod("PBCOMPILER", 0755);
  qtest::WriteFile("pbcompiler", "");
  struct Case {
    int field;
    std::string path;
    int32_t color;
  };
  const std::string dir = folder_->dir();
  const std::vector<Case> cases = {
      {StrPathPureBasic, dir + "pb/", kLampGreen},          // a directory
      {StrPathPureBasic, dir + "PBCOMPILER", kLampRed},     // a file
      {StrPathPBCompiler, dir + "PBCOMPILER", kLampGreen},  // capitals, not empty
      {StrPathPBCompiler, dir + "pbcompiler", kLampRed},    // an empty file
      {StrPathObj2Lib, dir + "no/such/ar", kLampRed},       // "ar" that does not exist
      {StrPathObj2Lib, "/usr/bin/ar", kLampGreen},         {StrPathFasm, dir + "pb/", kLampRed},
  };
  for (const Case& c : cases) {
    window_->SetText(c.field, c.path);
    ValidateToolPath(*window_, c.field);
    const int lamp = TxtStatePureBasic + c.field - StrPathPureBasic;
    EXPECT_EQ(window_->GetColor(lamp), c.color) << c.path;
    // What GTK paints: the event box has a window of its own now, with that background.
    GtkWidget* box = window_->Placed(lamp);
    EXPECT_TRUE(gtk_event_box_get_visible_window(GTK_EVENT_BOX(box)));
    gtk_widget_ensure_style(box);
    const GdkColor bg = gtk_widget_get_style(box)->bg[GTK_STATE_NORMAL];
    EXPECT_EQ(bg.red, (c.color >> 16) * 257) << c.path;
    EXPECT_EQ(bg.green, ((c.color >> 8) & 0xFF) * 257) << c.path;
    EXPECT_EQ(bg.blue, 0) << c.path;
    // Not by colour alone: a mark, and a tooltip that says why.
    EXPECT_EQ(window_->GetText(lamp), c.color == kLampGreen ? kLampMarkOk : kLampMarkBad) << c.path;
    EXPECT_FALSE(window_->ToolTip(lamp).empty()) << c.path;
  }
  window_->SetText(StrPathObj2Lib, dir + "no/such/ar");
  ValidateToolPath(*window_, StrPathObj2Lib);
  EXPECT_EQ(window_->ToolTip(TxtStateObj2Lib), "t309");
}

TEST_F(GtkWindowTest, ATypedPathIsCheckedWhenTheUserIsDoneWithIt) {
  StartWindow();
  qtest::WriteFile("pbcompiler", "#!/bin/sh\n");
  chmod("pbcompiler", 0755);
  GtkWidget* field = window_->Widget(StrPathPBCompiler);
  EXPECT_TRUE(gtk_editable_get_editable(GTK_EDITABLE(field)));
  window_->ShowPage(PnlMain, 0);
  gtk_widget_grab_focus(field);
  gtk_entry_set_text(GTK_ENTRY(field), (folder_->dir() + "pbcompiler").c_str());  // as typed
  EXPECT_EQ(window_->GetColor(TxtStatePBCompiler), kLampRed);                     // not yet
  gtk_widget_activate(field);                                                     // Enter
  EXPECT_EQ(window_->GetColor(TxtStatePBCompiler), kLampGreen);
  EXPECT_EQ(window_->GetText(TxtStatePBCompiler), kLampMarkOk);
  // A typed source fills the names as a chosen one does, when the field is left.
  GtkWidget* source = window_->Widget(StrUserlibSource);
  window_->ShowPage(PnlMain, 2);
  gtk_widget_grab_focus(source);
  gtk_entry_set_text(GTK_ENTRY(source), "/src/Typed.pb");
  gtk_widget_grab_focus(window_->Widget(BtnUserlibSource));
  gtk_test::Drain();
  EXPECT_EQ(window_->GetText(StrUserlibLibName), "Typed");
}

TEST_F(GtkWindowTest, TextsCrossTheBoundaryAsUtf8) {
  window_->SetText(StrUserlibLibName, "Caf\xE9 \xA4");  // "Café €" in ISO-8859-15
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(window_->Widget(StrUserlibLibName))), "Caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(window_->GetText(StrUserlibLibName), "Caf\xE9 \xA4");
  gtk_entry_set_text(GTK_ENTRY(window_->Widget(StrResidentOutput)), "\xC5\x93uvre");  // "œuvre"
  EXPECT_EQ(window_->GetText(StrResidentOutput), "\xBDuvre");
  window_->AddItem(CmbLanguage, -1, "Fran\xE7" "ais");
  window_->SetSelected(CmbLanguage, 0);
  EXPECT_EQ(window_->GetText(CmbLanguage), "Fran\xE7" "ais");
  window_->AppendLogLine(EdtUserlibLog, "\xE9t\xE9");
  EXPECT_EQ(window_->GetText(EdtUserlibLog), "\xE9t\xE9\n");
}

TEST_F(GtkWindowTest, ListsInsertRenameAndSelectWithoutReportingEvents) {
  std::vector<int> events;
  window_->SetEventHandler([&](int w) { events.push_back(w); });
  window_->AddItem(CmbPathProfiles, -1, "<t0>");
  window_->AddItem(CmbPathProfiles, -1, "B");
  window_->AddItem(CmbPathProfiles, 1, "A");
  window_->SetSelected(CmbPathProfiles, 2);
  window_->SetItemText(CmbPathProfiles, 0, "<o0>");
  window_->SetState(ChkAlwaysAsk, 1);
  EXPECT_EQ(window_->CountItems(CmbPathProfiles), 3);
  EXPECT_EQ(window_->GetItemText(CmbPathProfiles, 0), "<o0>");
  EXPECT_EQ(window_->GetItemText(CmbPathProfiles, 1), "A");
  EXPECT_EQ(window_->GetText(CmbPathProfiles), "B");
  EXPECT_TRUE(events.empty());
  // The user's choice is reported.
  gtk_combo_box_set_active(GTK_COMBO_BOX(window_->Widget(CmbPathProfiles)), 1);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(window_->Widget(ChkAlwaysAsk)), FALSE);
  EXPECT_EQ(events, (std::vector<int>{CmbPathProfiles, ChkAlwaysAsk}));
  window_->ClearItems(CmbPathProfiles);
  EXPECT_EQ(window_->CountItems(CmbPathProfiles), 0);
  EXPECT_EQ(window_->GetSelected(CmbPathProfiles), -1);
}

TEST_F(GtkWindowTest, CheckButtonShowsTheMessageAndSetsTheStartButton) {
  StartWindow();
  mkdir("Folder.pb", 0700);
  ValidTabs();
  const std::string compiler = window_->GetText(StrPathPBCompiler);
  window_->SetText(StrPathPBCompiler, "/usr/bin/false");
  window_->SetText(StrUserlibLibName, "");
  Click(BtnUserlibCheck);
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].title, "t1");
  EXPECT_EQ(dialogs_.asked[0].text, "t38 t311\nt47\n");
  EXPECT_FALSE(gtk_widget_get_sensitive(window_->Widget(BtnUserlibStart)));

  window_->SetText(StrPathPBCompiler, compiler);
  gtk_entry_set_text(GTK_ENTRY(window_->Widget(StrUserlibLibName)), "Demo");
  Click(BtnUserlibCheck);
  EXPECT_EQ(dialogs_.asked.back().text, "t37");
  EXPECT_TRUE(gtk_widget_get_sensitive(window_->Widget(BtnUserlibStart)));
  EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(window_->Widget(PnlUserlib))), 1);

  window_->SetText(StrResidentSource, folder_->dir() + "Folder.pb");
  window_->SetText(StrResidentLibName, "R");
  window_->SetText(StrResidentOutput, "R");
  Click(BtnResidentCheck);
  EXPECT_EQ(dialogs_.asked.back().text, "t200\n");  // a folder: "is a folder, not a file"
  EXPECT_FALSE(gtk_widget_get_sensitive(window_->Widget(BtnResidentStart)));
}

TEST_F(GtkWindowTest, CommandLineSelectsThePageAndFillsTheFields) {
  StartWindow();
  ApplyCommandLine(*window_, {"/userlib", "/src/Net.Tools.pb"});
  EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(window_->Widget(PnlMain))), 2);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(window_->Widget(StrUserlibSource))), "/src/Net.Tools.pb");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(window_->Widget(StrResidentOutput))), "Net.Tools");
  EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(window_->Widget(StrUserlibDirProject))), DefaultProjectRoot() + "Net.Tools/");
  ApplyCommandLine(*window_, {"/Resident"});
  EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(window_->Widget(PnlMain))), 1);
}

TEST_F(GtkWindowTest, StartFillsTheHelpFieldAndShowsTheResultAndIgnoresARunningBuild) {
  StartWindow();
  ValidTabs();
  window_->AppendLogLine(EdtUserlibLog, "previous build");
  Click(BtnUserlibStart);  // the stand-in driver ends with result 14
  EXPECT_EQ(Drivers().userlib_runs, 1);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(window_->Widget(StrUserlibHelpFile))), "Demo");
  const std::string log = window_->GetText(EdtUserlibLog);
  ASSERT_EQ(log.size(), 10 + 23 + 1 + 10 + 18 + 1) << log;
  EXPECT_EQ(log.substr(10, 24), "Quillon_Userlib_Step1()\n");
  EXPECT_EQ(log.substr(44), "Step1 > Error > 14\n");
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].text, "t114\nt54:\nno success text");

  // A build that runs until the test ends it.
  WindowActionsConfig config;
  config.launcher.start_userlib = [](Build&) { ++Drivers().userlib_runs; };
  config.launcher.start_resident = [](Build&) { ++Drivers().resident_starts; };
  ConfigureWindowActions(config);
  Click(BtnUserlibStart);
  EXPECT_EQ(Drivers().userlib_runs, 2);
  window_->SetText(StrUserlibHelpFile, "");
  window_test::ReportStep(*WindowBuild(), 3, 7);
  gtk_test::Drain();
  // Pressed although insensitive: the actions ignore a start.
  g_signal_emit_by_name(window_->Widget(BtnUserlibStart), "clicked");
  g_signal_emit_by_name(window_->Widget(BtnResidentStart), "clicked");
  EXPECT_EQ(Drivers().userlib_runs, 2);
  EXPECT_EQ(Drivers().resident_starts, 0);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(window_->Widget(StrUserlibHelpFile))), "");
  EXPECT_EQ(dialogs_.asked.size(), 1u);
  window_test::ReportEnd(*WindowBuild(), 14);
  ASSERT_TRUE(gtk_test::RunUntil([&] { return dialogs_.asked.size() == 2; }, 10.0));
}

TEST_F(GtkWindowTest, CancelledRequesterLeavesTheField) {
  StartWindow();
  window_->SetText(StrPathFasm, "/keep/fasm");
  window_->SetColor(TxtStateFasm, kLampRed);
  Click(BtnPathFasm);  // the scripted requester is cancelled
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].title, "t304");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(window_->Widget(StrPathFasm))), "/keep/fasm");
  EXPECT_EQ(window_->GetColor(TxtStateFasm), kLampRed);
}

TEST_F(GtkWindowTest, ChoosingALanguageRelabelsTheWindow) {
  StartWindow();
  GtkComboBox* list = GTK_COMBO_BOX(window_->Widget(CmbLanguage));
  int other = -1;
  for (int i = 0; i < window_->CountItems(CmbLanguage); ++i) {
    if (window_->GetItemText(CmbLanguage, i) == "Other") other = i;
  }
  ASSERT_GE(other, 0);
  gtk_combo_box_set_active(list, other);  // as the user would
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(window_->Widget(BtnUserlibStart))), "o20");
  EXPECT_STREQ(gtk_frame_get_label(GTK_FRAME(window_->Widget(FrmPaths))), "o29");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(window_->Widget(85))), "o3 :");
  GtkNotebook* tabs = GTK_NOTEBOOK(window_->Widget(PnlMain));
  EXPECT_STREQ(gtk_notebook_get_tab_label_text(tabs, gtk_notebook_get_nth_page(tabs, 2)), "o28");
  EXPECT_EQ(window_->GetItemText(CmbPathProfiles, 0), "<o0>");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(window_->Widget(73))), "Fasm");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window_->Toplevel())), "t1");
  EXPECT_NE(qtest::ReadFile("Prefs/QuillonGUI_Prefs.ini").find("Language = Other"), std::string::npos);
}

// A resident build on a worker thread that goes on only once the test has
// seen it running (or after a minute, so that a fault fails instead of
// hanging); nobody touches the window meanwhile, so only the build's
// wake-up can show its end.
std::atomic<bool> g_resident_may_end{false};

int32_t SlowResidentDriver(Build& build) {
  qtest::WaitUntil([] { return g_resident_may_end.load(); });
  window_test::ReportStep(build, 2, 3);
  build.log.Line("worker line", kLogTargetLog, 0);
  window_test::ReportEnd(build, 0);
  return 0;
}

TEST_F(GtkWindowTest, ResidentBuildEndReachesTheUserThroughTheWakeUp) {
  WindowActionsConfig config;
  config.launcher.start_resident = [](Build& build) {
    ASSERT_TRUE(StartBuildThread(&SlowResidentDriver, build));
  };
  ConfigureWindowActions(config);
  StartWindow();
  ValidTabs();
  g_resident_may_end = false;
  Click(BtnResidentStart);
  EXPECT_TRUE(dialogs_.asked.empty());  // still running
  g_resident_may_end = true;
  ASSERT_TRUE(gtk_test::RunUntil([&] { return !dialogs_.asked.empty(); }, 10.0));
  EXPECT_EQ(dialogs_.asked[0].text, "t100");
  EXPECT_EQ(window_->GetText(EdtResidentLog).substr(10), "worker line\n");
}

// Where a lamp is in the toplevel's drawing: near its top left corner,
// clear of the mark in its middle.
void LampCentre(GtkWidget* box, int* x, int* y) {
  GtkAllocation a;
  gtk_widget_get_allocation(box, &a);
  *x = a.x + 2;
  *y = a.y + 2;
}

uint32_t PixelAt(GdkPixbuf* shot, int x, int y) {
  const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                    x * gdk_pixbuf_get_n_channels(shot);
  return (static_cast<uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2];
}

// Tests running beside this one show their windows centred and their
// dialogs at the top left; without a compositor a covered part of the
// screen reads back as the other window, so a window to be photographed
// goes to the corner.
void MoveToCorner(GtkWindowModel& window) {
  GdkScreen* screen = gtk_widget_get_screen(window.Toplevel());
  gtk_window_move(GTK_WINDOW(window.Toplevel()), gdk_screen_get_width(screen) - 402,
                  gdk_screen_get_height(screen) - 400);
}

// What the window shows now (the caller unrefs it), at `width` x `height`.
GdkPixbuf* Capture(GtkWindowModel& window, int width = 402, int height = 400) {
  GdkWindow* drawable = gtk_widget_get_window(window.Toplevel());
  gdk_window_raise(drawable);
  gtk_widget_queue_draw(window.Toplevel());
  const gint64 until = g_get_monotonic_time() + 300 * 1000;
  gtk_test::RunUntil([&] { return g_get_monotonic_time() > until; }, 1.0);
  gdk_window_process_all_updates();
  gtk_test::Drain();
  int w = 0, h = 0;
  gdk_drawable_get_size(drawable, &w, &h);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
  return gdk_pixbuf_get_from_drawable(nullptr, drawable, nullptr, 0, 0, 0, 0, w, h);
}

// Saves `shot` as `name` in the build folder, for a person to look at.
void SaveShot(GdkPixbuf* shot, const std::string& name) {
  ASSERT_NE(shot, nullptr);
  const std::string path = std::string(QUILLON_BINARY_DIR) + "/" + name;
  GError* error = nullptr;
  EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", &error, nullptr)) << path;
  if (error != nullptr) g_error_free(error);
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 1000) << path;
}

// Loads shipped language `name` from the source tree as the window's.
void UseShippedLanguage(const std::string& name) {
  qtest::WriteFile("Prefs/Lng_" + name + ".ini",
                   qtest::ReadFile(std::string(QUILLON_SOURCE_DIR) + "/prefs/Lng_" + name + ".ini"));
  ASSERT_TRUE(LoadLanguageTable(name, DefaultMissingLanguageHandler()));
  gAppPreferences.Language = name;
}

// Saves what the window shows, page by page of the main tab set, into the
// build folder (window.png, window_resident.png, window_userlib.png) for a
// person to look at, and checks that the lamps are painted in their colours.
TEST_F(GtkWindowTest, ScreenshotsOfTheWindowAreSaved) {
  // In the shipped English texts, so that the pictures read like the program.
  UseShippedLanguage("English");
  window_ = std::make_unique<GtkWindowModel>();
  ASSERT_TRUE(window_->Create(LanguageTextOf));
  mkdir("pb", 0700);
  StartWindow();
  window_->SetText(StrPathPureBasic, folder_->dir() + "pb/");
  window_->SetText(StrPathObj2Lib, "/usr/bin/ar");
  for (int field = StrPathPureBasic; field <= StrPathLibMaker; ++field) ValidateToolPath(*window_, field);
  ApplyCommandLine(*window_, {"/USERLIB", "/home/user/src/MathTools.pb"});
  MoveToCorner(*window_);
  const char* names[] = {"window.png", "window_resident.png", "window_userlib.png"};
  for (int page = 0; page < 3; ++page) {
    window_->ShowPage(PnlMain, page);
    GdkPixbuf* shot = Capture(*window_);
    ASSERT_NE(shot, nullptr);
    SaveShot(shot, names[page]);
    if (page == 0) {
      int x = 0, y = 0;
      LampCentre(window_->Placed(TxtStatePureBasic), &x, &y);
      EXPECT_EQ(PixelAt(shot, x, y), static_cast<uint32_t>(kLampGreen));
      LampCentre(window_->Placed(TxtStatePBCompiler), &x, &y);
      EXPECT_EQ(PixelAt(shot, x, y), static_cast<uint32_t>(kLampRed));
    }
    g_object_unref(shot);
  }
}

// A whole user-library build started from the window: a copy of the
// stand-in installation found as at a first start, an example source given
// on the command line, the check, then the start button.
// A copy of the stand-in installation in the test's folder, found through
// PUREBASIC_HOME as at a first start, with the window on the real pipeline
// and an example source in src/. Returns "" (the test then skips) when the
// example or the stand-in compiler is not there yet.
std::string StartOnStandIn(GtkWindowTest* test, std::string* why) {
  const std::string example = std::string(QUILLON_SOURCE_DIR) + "/examples/mathtools/MathTools.pb";
  const std::string standin = QUILLON_STANDIN_DIR;
  if (access(example.c_str(), R_OK) != 0) {
    *why = "no example source " + example;
    return "";
  }
  if (access((standin + "/compilers/pbcompiler").c_str(), X_OK) != 0) {
    *why = "the stand-in compiler is not built in " + standin;
    return "";
  }
  char cwd[PATH_MAX];
  const std::string pb = std::string(getcwd(cwd, sizeof(cwd))) + "/purebasic/";
  const RunResult laid = LayStandinInstallation(pb, standin);
  if (laid.status != 0) {
    ADD_FAILURE() << "make_installation.sh failed: " << laid.out << laid.err;
    return "";
  }
  mkdir("src", 0700);
  qtest::WriteFile("src/MathTools.pb", qtest::ReadFile(example));
  setenv("PUREBASIC_HOME", pb.c_str(), 1);
  WindowActionsConfig config;
  config.launcher = PipelineLauncher();
  ConfigureWindowActions(config);
  return pb;
}

TEST_F(GtkWindowTest, UserLibraryBuildFromTheWindowWithTheStandInInstallation) {
  std::string why;
  const std::string pb = StartOnStandIn(this, &why);
  if (pb.empty()) GTEST_SKIP() << why;
  StartWindow();
  EXPECT_EQ(window_->GetText(StrPathPureBasic), pb);  // the Default profile, written at this start
  for (int lamp = TxtStatePureBasic; lamp <= TxtStateLibMaker; ++lamp) {
    EXPECT_EQ(window_->GetColor(lamp), kLampGreen) << lamp;
  }
  ApplyCommandLine(*window_, {"/USERLIB", folder_->dir() + "src/MathTools.pb"});
  // A work folder of this test's own instead of the shared /tmp/Quillon/.
  window_->SetText(StrUserlibDirProject, folder_->dir() + "work/");
  window_->SetState(ChkUserlibLogFile, 1);

  Click(BtnUserlibCheck);
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].text, "t37");
  Click(BtnUserlibStart);
  ASSERT_TRUE(gtk_test::RunUntil([&] { return dialogs_.asked.size() == 2; }, 100.0));
  const std::string log = window_->GetText(EdtUserlibLog);
  EXPECT_EQ(dialogs_.asked[1].title, "t1");
  EXPECT_EQ(dialogs_.asked[1].text, "t133\nt190") << log;
  // Every line of the build, also those written before Step 0 starts the
  // log file.
  EXPECT_NE(log.find("Quillon_Userlib_Step0()"), std::string::npos) << log;
  EXPECT_NE(log.find("Quillon_Userlib_Step6()"), std::string::npos) << log;
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(window_->Widget(StrUserlibHelpFile))), "MathTools");
  struct stat st {};
  EXPECT_EQ(stat((pb + "purelibraries/userlibraries/mathtools").c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);
}

// The same from the resident tab: the build runs on the worker thread and
// its end is shown by the loop's wake-up.
TEST_F(GtkWindowTest, ResidentBuildFromTheWindowWithTheStandInInstallation) {
  std::string why;
  const std::string pb = StartOnStandIn(this, &why);
  if (pb.empty()) GTEST_SKIP() << why;
  StartWindow();
  qtest::WriteFile("src/Shapes.pbi", qtest::ReadFile(QUILLON_TESTDATA_DIR "/window/Shapes.pbi"));
  ApplyCommandLine(*window_, {"/RESIDENT", folder_->dir() + "src/Shapes.pbi"});
  window_->SetText(StrResidentDirProject, folder_->dir() + "work/");
  window_->SetText(StrResidentOutput, "Shapes.res");
  window_->SetState(ChkResidentLogFile, 1);
  Click(BtnResidentCheck);
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].text, "t37");
  Click(BtnResidentStart);
  ASSERT_TRUE(gtk_test::RunUntil([&] { return dialogs_.asked.size() == 2; }, 60.0));
  const std::string log = window_->GetText(EdtResidentLog);
  EXPECT_EQ(dialogs_.asked[1].text, "t100") << log;
  EXPECT_NE(log.find("Quillon_Resident_Step2()"), std::string::npos) << log;
  EXPECT_TRUE(window_->GetText(EdtUserlibLog).empty());
  struct stat st {};
  EXPECT_EQ(stat((pb + "residents/Shapes.res").c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);
}

// The compiler of the test's installation waits at the gate (a file the
// test creates) before it does its work, so that a test can look at the
// window, cancel or close while a build is surely running; it says that it
// waits with "<gate>.reached". Returns the gate's path.
std::string GateTheCompiler(const std::string& pb, const std::string& gate) {
  const std::string compiler = pb + "compilers/pbcompiler";
  EXPECT_EQ(rename(compiler.c_str(), (compiler + ".real").c_str()), 0);
  qtest::WriteFile(compiler, "#!/bin/sh\n: > '" + gate + ".reached'\nwhile [ ! -e '" + gate +
                                 "' ]; do sleep 0.02; done\n: > '" + gate + ".passed'\nexec '" + compiler +
                                 ".real' \"$@\"\n");
  chmod(compiler.c_str(), 0755);
  return gate;
}

void OpenGate(const std::string& gate) { qtest::WriteFile(gate, "open"); }

// Whether a compiler went through the gate (it was not stopped first).
bool GatePassed(const std::string& gate) { return access((gate + ".passed").c_str(), F_OK) == 0; }

// Whether a compiler waits at the gate (the build is in its compile step).
bool GateReached(const std::string& gate) { return access((gate + ".reached").c_str(), F_OK) == 0; }

void CloseGate(const std::string& gate) {
  unlink(gate.c_str());
  unlink((gate + ".passed").c_str());
  unlink((gate + ".reached").c_str());
}

// A user-library source with `count` exported procedures.
std::string LargeSource(int count) {
  std::string text = "; generated\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "ProcedureDLL.l Func" + n + "(a.l, b.l) ; Returns a + b + " + n + "\n";
    text += "  ProcedureReturn a + b + " + n + "\nEndProcedure\n\n";
  }
  return text;
}

int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The window of a user-library build: a large source takes seconds to
// build, and all that time the window answers (every repaint asked for is
// done while the build runs, none held back until its end) and the log view
// grows line by line. How fast it answers is a goal for a benchmark, not
// for this test.
TEST_F(GtkWindowTest, WindowAnswersAndTheLogGrowsDuringALargeUserLibraryBuild) {
  std::string why;
  const std::string pb = StartOnStandIn(this, &why);
  if (pb.empty()) GTEST_SKIP() << why;
  StartWindow();
  qtest::WriteFile("src/Large.pb", LargeSource(1500));
  ApplyCommandLine(*window_, {"/USERLIB", folder_->dir() + "src/Large.pb"});
  window_->SetText(StrUserlibDirProject, folder_->dir() + "work/");
  window_->ShowPage(PnlMain, 2);
  window_->ShowPage(PnlUserlib, 1);
  gtk_test::Drain();

  gint64 asked = 0;
  std::vector<gint64> latencies;
  const auto on_expose = +[](GtkWidget*, GdkEventExpose*, gpointer data) -> gboolean {
    auto* state = static_cast<std::pair<gint64*, std::vector<gint64>*>*>(data);
    if (*state->first != 0) {
      state->second->push_back(g_get_monotonic_time() - *state->first);
      *state->first = 0;
    }
    return FALSE;
  };
  std::pair<gint64*, std::vector<gint64>*> state{&asked, &latencies};
  const gulong handler = g_signal_connect(window_->Toplevel(), "expose-event", G_CALLBACK(on_expose), &state);

  Click(BtnUserlibStart);
  std::vector<int> lines_while_running;
  std::set<int> steps_seen;
  bool ended = false;
  const gint64 deadline = g_get_monotonic_time() + 300 * G_USEC_PER_SEC;
  while (!ended && g_get_monotonic_time() < deadline) {
    if (WindowBuildRunning() && !WindowBuildEnded()) {
      // The step shown, from the bar's fraction: each of the seven steps
      // has a seventh of it.
      const double fraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(window_->Widget(PrgUserlib)));
      steps_seen.insert(static_cast<int>(fraction * 7.0 + 1e-9));
      lines_while_running.push_back(LineCount(window_->GetText(EdtUserlibLog)));
      EXPECT_FALSE(gtk_widget_get_sensitive(window_->Widget(BtnUserlibStart)));
      EXPECT_FALSE(gtk_widget_get_sensitive(window_->Widget(ChkUserlibUnicode)));
      EXPECT_TRUE(gtk_widget_get_sensitive(window_->Widget(BtnUserlibCancel)));
      if (asked == 0) {
        asked = g_get_monotonic_time();
        gtk_widget_queue_draw(window_->Toplevel());
      }
    }
    gtk_test::RunUntil([&] { return asked == 0 || !dialogs_.asked.empty(); }, 2.0);
    ended = !dialogs_.asked.empty();
    // The next look a little later, letting the loop run meanwhile.
    const gint64 next = g_get_monotonic_time() + 20 * 1000;
    gtk_test::RunUntil([&] { return g_get_monotonic_time() > next; }, 1.0);
  }
  g_signal_handler_disconnect(window_->Toplevel(), handler);
  ASSERT_TRUE(ended) << window_->GetText(EdtUserlibLog).substr(0, 2000);
  EXPECT_EQ(dialogs_.asked.back().text, "t133\nt190");
  ASSERT_GE(latencies.size(), 5u) << "too few looks while the build ran";
  // A window that stopped answering until the build's end would hold a
  // repaint back for the rest of the build; ten seconds is far beyond any
  // slow moment of a busy machine.
  EXPECT_LT(*std::max_element(latencies.begin(), latencies.end()), 10 * G_USEC_PER_SEC)
      << "longest repaint delay in microseconds";
  // The log grew while the build ran, not only at its end.
  ASSERT_FALSE(lines_while_running.empty());
  EXPECT_GT(*std::max_element(lines_while_running.begin(), lines_while_running.end()),
            lines_while_running.front());
  EXPECT_GT(*std::max_element(lines_while_running.begin(), lines_while_running.end()), 0);
  EXPECT_GE(steps_seen.size(), 2u);
  // The controls are back; nothing is left to cancel.
  EXPECT_TRUE(gtk_widget_get_sensitive(window_->Widget(BtnUserlibStart)));
  EXPECT_TRUE(gtk_widget_get_sensitive(window_->Widget(ChkUserlibUnicode)));
  EXPECT_FALSE(gtk_widget_get_sensitive(window_->Widget(BtnUserlibCancel)));
  struct stat st {};
  EXPECT_EQ(stat((pb + "purelibraries/userlibraries/large").c_str(), &st), 0);
}

// The Cancel button of either build tab stops its running build: the result
// says so (text 138), nothing is installed, and the controls come back. The
// compiler is held at its gate: a runner that stops the running tool ends
// the step without it; otherwise the gate is opened after a while, the
// compiler finishes, and the driver ends the build after that step.
TEST_F(GtkWindowTest, CancelButtonStopsARunningBuildOfEitherKind) {
  std::string why;
  const std::string pb = StartOnStandIn(this, &why);
  if (pb.empty()) GTEST_SKIP() << why;
  const std::string gate = GateTheCompiler(pb, folder_->dir() + "gate");
  StartWindow();
  qtest::WriteFile("src/Shapes.pbi", qtest::ReadFile(QUILLON_TESTDATA_DIR "/window/Shapes.pbi"));
  struct Case {
    const char* source;
    int page, start, cancel, progress;
    const char* installed;
  };
  const Case cases[] = {
      {"src/MathTools.pb", 2, BtnUserlibStart, BtnUserlibCancel, PrgUserlib, "purelibraries/userlibraries/mathtools"},
      {"src/Shapes.pbi", 1, BtnResidentStart, BtnResidentCancel, PrgResident, "residents/Shapes.res"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    CloseGate(gate);
    dialogs_.asked.clear();
    ApplyCommandLine(*window_, {"", folder_->dir() + c.source});
    window_->SetText(StrUserlibDirProject, folder_->dir() + "work_u/");
    window_->SetText(StrResidentDirProject, folder_->dir() + "work_r/");
    window_->SetText(StrResidentOutput, "Shapes.res");
    window_->ShowPage(PnlMain, c.page);
    Click(c.start);
    // Held in the compile step.
    ASSERT_TRUE(gtk_test::RunUntil([&] { return GateReached(gate); }, 60.0));
    ASSERT_TRUE(gtk_test::RunUntil([&] { return !window_->GetText(c.progress).empty(); }, 10.0));
    EXPECT_TRUE(gtk_widget_get_sensitive(window_->Widget(c.cancel)));
    Click(c.cancel);
    EXPECT_TRUE(BuildCancelRequested());
    EXPECT_FALSE(gtk_widget_get_sensitive(window_->Widget(c.cancel)));
    EXPECT_EQ(window_->GetText(c.progress), "t178");
    if (!gtk_test::RunUntil([&] { return !dialogs_.asked.empty(); }, 3.0)) OpenGate(gate);
    ASSERT_TRUE(gtk_test::RunUntil([&] { return !dialogs_.asked.empty(); }, 60.0));
    EXPECT_EQ(dialogs_.asked[0].text.substr(0, 4), "t138") << window_->GetText(EdtUserlibLog);
    EXPECT_EQ(dialogs_.asked[0].icon, MessageIcon::kInfo);
    EXPECT_EQ(WindowBuild()->result, kResultInterrupted);
    // A resident compiler that was not stopped has written the resident
    // itself; a user library is installed only by the steps after it.
    struct stat st {};
    if (!GatePassed(gate) || c.page == 2) {
      EXPECT_NE(stat((pb + c.installed).c_str(), &st), 0);
    }
    EXPECT_TRUE(gtk_widget_get_sensitive(window_->Widget(c.start)));
    EXPECT_FALSE(gtk_widget_get_sensitive(window_->Widget(c.cancel)));
    EXPECT_EQ(window_->GetText(c.progress), "t322");  // the bar says how it ended
  }
}

// Closing the window while a build runs asks the build to stop and ends the
// program only once the build has wound down; its result is not shown.
TEST_F(GtkWindowTest, ClosingDuringABuildStopsItAndWaitsForItsEnd) {
  std::string why;
  const std::string pb = StartOnStandIn(this, &why);
  if (pb.empty()) GTEST_SKIP() << why;
  const std::string gate = GateTheCompiler(pb, folder_->dir() + "gate");
  StartWindow();
  ApplyCommandLine(*window_, {"/USERLIB", folder_->dir() + "src/MathTools.pb"});
  window_->SetText(StrUserlibDirProject, folder_->dir() + "work/");
  window_->SetState(ChkUserlibBatFile, 1);
  Click(BtnUserlibStart);
  ASSERT_TRUE(gtk_test::RunUntil([&] { return GateReached(gate); }, 60.0));
  bool closed = false;
  bool ended_at_close = false;
  loop_->RequestClose([&] {
    closed = true;
    ended_at_close = WindowBuildEnded();
  });
  EXPECT_TRUE(BuildCancelRequested());
  EXPECT_FALSE(closed);
  // Further events do nothing while the build winds down.
  Click(BtnUserlibCheck);
  EXPECT_TRUE(dialogs_.asked.empty());
  // A runner that stops the tool ends the build without the gate.
  if (!gtk_test::RunUntil([&] { return closed; }, 3.0)) OpenGate(gate);
  ASSERT_TRUE(gtk_test::RunUntil([&] { return closed; }, 60.0));
  EXPECT_TRUE(ended_at_close);
  EXPECT_EQ(WindowBuild()->result, kResultInterrupted);
  EXPECT_TRUE(dialogs_.asked.empty());
  struct stat st {};
  EXPECT_NE(stat((pb + "purelibraries/userlibraries/mathtools").c_str(), &st), 0);
}

// A build that finds another build at work in its project folder waits for
// it: the progress bar says for which process (the folder in its tooltip),
// Cancel stays usable and ends the build as cancelled. The window is saved
// as window_waiting.png for a person to look at.
TEST_F(GtkWindowTest, ABuildWaitingForAnotherSaysSoAndCanBeCancelled) {
  std::string why;
  const std::string pb = StartOnStandIn(this, &why);
  if (pb.empty()) GTEST_SKIP() << why;
  UseShippedLanguage("English");
  window_ = std::make_unique<GtkWindowModel>();
  ASSERT_TRUE(window_->Create(LanguageTextOf));
  StartWindow();
  MoveToCorner(*window_);
  const std::string project = folder_->dir() + "work/";
  ASSERT_EQ(mkdir(project.c_str(), 0700), 0);
  // The other build: a process of its own holding the project folder's lock.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t other = fork();
  if (other == 0) {
    const int fd = open(project.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char said = 0;
  ASSERT_EQ(read(ready[0], &said, 1), 1);
  close(ready[0]);
  ApplyCommandLine(*window_, {"/USERLIB", folder_->dir() + "src/MathTools.pb"});
  window_->SetText(StrUserlibDirProject, project);
  window_->ShowPage(PnlUserlib, 1);
  Click(BtnUserlibStart);
  const std::string waiting = "Waiting for process " + std::to_string(other) + " to end";
  EXPECT_TRUE(gtk_test::RunUntil([&] { return window_->GetText(PrgUserlib) == waiting; }, 60.0))
      << window_->GetText(PrgUserlib);
  EXPECT_NE(window_->ToolTip(PrgUserlib).find("the project folder " + project), std::string::npos)
      << window_->ToolTip(PrgUserlib);
  EXPECT_TRUE(gtk_widget_get_sensitive(window_->Widget(BtnUserlibCancel)));
  EXPECT_TRUE(dialogs_.asked.empty());
  GdkPixbuf* shot = Capture(*window_);
  SaveShot(shot, "window_waiting.png");
  if (shot != nullptr) g_object_unref(shot);
  Click(BtnUserlibCancel);
  EXPECT_TRUE(gtk_test::RunUntil([&] { return !dialogs_.asked.empty(); }, 60.0));
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  ASSERT_FALSE(dialogs_.asked.empty());
  EXPECT_EQ(WindowBuild()->result, kResultInterrupted);
  EXPECT_EQ(dialogs_.asked[0].icon, MessageIcon::kInfo);
  EXPECT_EQ(window_->GetText(PrgUserlib), LanguageText(kTextBuildCancelled));
  // The log has the whole sentence.
  EXPECT_NE(window_->GetText(EdtUserlibLog).find("Waiting for the build of process " + std::to_string(other)),
            std::string::npos);
}

// Each tab in both shipped languages while a build runs (held at the gate
// in its compile step) and after it: window_<language>_<during|after>_<tab>.png.
TEST_F(GtkWindowTest, ScreenshotsDuringAndAfterABuildInBothLanguages) {
  std::string why;
  const std::string pb = StartOnStandIn(this, &why);
  if (pb.empty()) GTEST_SKIP() << why;
  const std::string gate = GateTheCompiler(pb, folder_->dir() + "gate");
  const char* const tabs[] = {"paths", "resident", "userlib"};
  for (const char* language : {"English", "French"}) {
    SCOPED_TRACE(language);
    CloseGate(gate);
    loop_.reset();
    UseShippedLanguage(language);
    window_ = std::make_unique<GtkWindowModel>();
    ASSERT_TRUE(window_->Create(LanguageTextOf));
    dialogs_.asked.clear();
    StartWindow();
    MoveToCorner(*window_);
    ApplyCommandLine(*window_, {"/USERLIB", folder_->dir() + "src/MathTools.pb"});
    window_->SetText(StrUserlibDirProject, folder_->dir() + "work/");
    window_->SetState(ChkUserlibLogFile, 1);
    window_->ShowPage(PnlUserlib, 1);
    window_->ShowPage(PnlResident, 0);
    Click(BtnUserlibStart);
    ASSERT_TRUE(gtk_test::RunUntil([&] { return !window_->GetText(PrgUserlib).empty(); }, 60.0));
    std::string lower = language;
    lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
    for (int page = 0; page < 3; ++page) {
      window_->ShowPage(PnlMain, page);
      GdkPixbuf* shot = Capture(*window_);
      SaveShot(shot, "window_" + lower + "_during_" + tabs[page] + ".png");
      if (shot != nullptr) g_object_unref(shot);
    }
    OpenGate(gate);
    ASSERT_TRUE(gtk_test::RunUntil([&] { return !dialogs_.asked.empty(); }, 100.0));
    std::string init = LanguageText(kTextInitFunctions);
    init.replace(init.find("%1"), 2, "MathTools_Init");
    EXPECT_EQ(dialogs_.asked[0].text, LanguageText(ResultText(kResultUserlibBuilt)) + "\n" + init);
    for (int page = 0; page < 3; ++page) {
      window_->ShowPage(PnlMain, page);
      GdkPixbuf* shot = Capture(*window_);
      SaveShot(shot, "window_" + lower + "_after_" + tabs[page] + ".png");
      if (shot != nullptr) g_object_unref(shot);
    }
    // And the options of the user-library tab, with the longest labels.
    window_->ShowPage(PnlUserlib, 0);
    GdkPixbuf* shot = Capture(*window_);
    SaveShot(shot, "window_" + lower + "_after_userlib_options.png");
    if (shot != nullptr) g_object_unref(shot);
    // Enlarged: the log views and the fields take the room.
    EnlargeWindow(*window_, kBigWidth, kBigHeight);
    window_->ShowPage(PnlUserlib, 1);
    window_->ShowPage(PnlResident, 0);
    for (int page = 0; page < 3; ++page) {
      window_->ShowPage(PnlMain, page);
      shot = Capture(*window_, kBigWidth, kBigHeight);
      SaveShot(shot, "window_" + lower + "_enlarged_" + tabs[page] + ".png");
      if (shot != nullptr) g_object_unref(shot);
    }
    window_->ShowPage(PnlUserlib, 0);
    shot = Capture(*window_, kBigWidth, kBigHeight);
    SaveShot(shot, "window_" + lower + "_enlarged_userlib_options.png");
    if (shot != nullptr) g_object_unref(shot);
  }
}

}  // namespace
