// The GTK dialogs, run for real under a display and answered from the loop.
#include "gui/gtk/dialogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "gui/gtk/test_support.h"
#include "testing/files.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The text is cut at each bar and the pieces are taken two by two, so "a|b|dangling" yields one
// pair and its third piece has no partner.
TEST(RequesterFilters, PairsOfNameAndPattern) {
  EXPECT_EQ(ParseRequesterFilters("Sources|*.pb;*.pbi|All files (*.*)|*.*"),
            (Pairs{{"Sources", "*.pb;*.pbi"}, {"All files (*.*)", "*.*"}}));
  EXPECT_EQ(ParseRequesterFilters("ar|ar"), (Pairs{{"ar", "ar"}}));
  EXPECT_EQ(ParseRequesterFilters("a|b|dangling"), (Pairs{{"a", "b"}}));
  EXPECT_EQ(ParseRequesterFilters(""), Pairs{});
  // Two bars in a row stand for an empty pattern. If they were merged, the pieces would pair up as
  // Help with x, and "*" would be left over.
  EXPECT_EQ(ParseRequesterFilters("Help||x|*"), (Pairs{{"Help", ""}, {"x", "*"}}));
}

// Selects `path` in a chooser and accepts once the chooser has taken it in
// (it loads folders in the background and refuses an answer before); gives
// up with Cancel after ten seconds so that a test never hangs.
void ChooseAndAccept(GtkWidget* dialog, const std::string& path) {
  // Lives on the heap because the timeout outlasts ChooseAndAccept; the callback deletes it on its
  // last run.
  struct Pending {
    GtkWidget* dialog;
    std::string path;
    gint64 give_up;
  };
  auto* pending = new Pending{dialog, path, g_get_monotonic_time() + 10 * G_USEC_PER_SEC};
  gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path.c_str());
  // The lambda captures nothing, so it converts to the plain function pointer GLib expects; its
  // state comes in through `data`.
  g_timeout_add(20, [](gpointer data) -> gboolean {
    auto* p = static_cast<Pending*>(data);
    // GTK returns a newly allocated string or null, so the comparison is made before the string is
    // freed.
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(p->dialog));
    const bool ready = chosen != nullptr && p->path == chosen;
    g_free(chosen);
    // TRUE keeps the timeout for another try in 20 ms, FALSE below removes it. After the deadline
    // the answer is Cancel, which makes the requester return an empty string, so the caller's
    // comparison fails.
    if (!ready && g_get_monotonic_time() < p->give_up) return TRUE;
    gtk_dialog_response(GTK_DIALOG(p->dialog), ready ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    delete p;
    return FALSE;
  }, pending);
}

class GtkDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUILLON_REQUIRE_DISPLAY();
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
  }
  void Touch(const std::string& name) {
    FILE* f = fopen((dir_ + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
  }
  qtest::ScratchDir scratch_{"quillon_dialogs"};
  std::string dir_;
  GtkDialogs dialogs_{nullptr};
};

// Inspects the dialog without running it, so nothing has to answer it and the test destroys it
// itself.
TEST_F(GtkDialogsTest, FileRequesterHasTheFiltersWithTheFirstSelected) {
  GtkWidget* dialog = NewFileRequesterDialog(nullptr, "Compiler", dir_,
                                             "Compiler|pbcompiler|All files (*.*)|*.*");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Compiler");
  // The list belongs to the caller but the filters in it belong to the chooser, hence g_slist_free
  // without unreferencing the elements.
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  ASSERT_EQ(g_slist_length(filters), 2u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Compiler");
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->next->data)), "All files (*.*)");
  EXPECT_EQ(gtk_file_chooser_get_filter(chooser), filters->data);
  // The first filter lets "pbcompiler" through and nothing else.
  GtkFileFilterInfo info{};
  // `contains` tells GTK which fields of the struct are filled in; glob patterns are matched
  // against the display name.
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = "pbcompiler";
  EXPECT_TRUE(gtk_file_filter_filter(GTK_FILE_FILTER(filters->data), &info));
  info.display_name = "fasm";
  EXPECT_FALSE(gtk_file_filter_filter(GTK_FILE_FILTER(filters->data), &info));
  g_slist_free(filters);
  // A folder as the default file: the requester starts in it (once it has
  // loaded the folder, which it does in the background).
  gtk_widget_show(dialog);
  std::string folder;
  // GTK gives the folder without a slash at the end, so one is added before comparing with `dir_`.
  // The result of the wait is ignored because the check after it also prints the folder reached.
  gtk_test::RunUntil([&] {
    gchar* f = gtk_file_chooser_get_current_folder(chooser);
    folder = f != nullptr ? std::string(f) + "/" : "";
    g_free(f);
    return folder == dir_;
  }, 5.0);
  EXPECT_EQ(folder, dir_);
  gtk_widget_destroy(dialog);
}

TEST_F(GtkDialogsTest, SourceFilterHoldsEveryGlobOfThePattern) {
  GtkWidget* dialog = NewFileRequesterDialog(nullptr, "Source", "", "Sources|*.pb;*.pbi|All|*.*");
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
  ASSERT_NE(filters, nullptr);
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  // Both names must pass the same first filter, which shows that "*.pb;*.pbi" was split at the
  // semicolon and not taken as one glob.
  for (const char* name : {"a.pb", "b.pbi"}) {
    info.display_name = name;
    EXPECT_TRUE(gtk_file_filter_filter(GTK_FILE_FILTER(filters->data), &info)) << name;
  }
  info.display_name = "c.c";
  EXPECT_FALSE(gtk_file_filter_filter(GTK_FILE_FILTER(filters->data), &info));
  g_slist_free(filters);
  gtk_widget_destroy(dialog);
}

TEST_F(GtkDialogsTest, ChosenFileIsReturnedAndCancelGivesNothing) {
  Touch("Demo.pb");
  const std::string file = dir_ + "Demo.pb";
  {
    gtk_test::DialogAnswer answer(nullptr, [&](GtkWidget* d) { ChooseAndAccept(d, file); });
    EXPECT_EQ(dialogs_.OpenFileRequester("Source", file, "All|*"), file);
    EXPECT_TRUE(answer.answered());
  }
  {
    gtk_test::DialogAnswer answer(nullptr, [](GtkWidget* d) {
      gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    });
    // The default names an existing file, yet Cancel gives an empty string and not that default.
    EXPECT_EQ(dialogs_.OpenFileRequester("Source", file, "All|*"), "");
  }
}

TEST_F(GtkDialogsTest, ChosenDirectoryEndsWithASlash) {
  // No slash at the end here: ChooseAndAccept waits for an exact match with the chooser's file
  // name, which has none. The slash in the expected result is added by PathRequester.
  const std::string sub = dir_ + "work";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  GtkWidget* probe = NewPathRequesterDialog(nullptr, "Project", dir_);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(probe)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gtk_widget_destroy(probe);
  gtk_test::DialogAnswer answer(nullptr, [&](GtkWidget* d) { ChooseAndAccept(d, sub); });
  EXPECT_EQ(dialogs_.PathRequester("Project", dir_), sub + "/");
}

TEST_F(GtkDialogsTest, YesNoQuestionFocusesYes) {
  bool yes_had_focus = false;
  // The callback runs while AskYesNo is still waiting, so captured locals are alive; the focus is
  // recorded now because the dialog may be gone afterwards.
  gtk_test::DialogAnswer answer(nullptr, [&](GtkWidget* d) {
    GtkWidget* yes = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_YES);
    yes_had_focus = yes != nullptr && gtk_window_get_focus(GTK_WINDOW(d)) == yes;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "Title");
    // Enter: the default answer.
    gtk_window_activate_default(GTK_WINDOW(d));
  });
  // The callback activated the default button without naming a response, so true here shows that
  // Yes is the default as well as focused.
  EXPECT_TRUE(dialogs_.AskYesNo("Title", "Replace \"Default\"?", MessageIcon::kWarning));
  EXPECT_TRUE(yes_had_focus);

  gtk_test::DialogAnswer no(nullptr, [](GtkWidget* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_NO); });
  EXPECT_FALSE(dialogs_.AskYesNo("Title", "Again?", MessageIcon::kWarning));
}

TEST_F(GtkDialogsTest, NamePromptReturnsTheTypedNameOrNothingWhenClosed) {
  gtk_test::DialogAnswer typed(nullptr, [](GtkWidget* d) {
    GtkWidget* entry = gtk_window_get_focus(GTK_WINDOW(d));
    ASSERT_TRUE(GTK_IS_ENTRY(entry));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "Proposal");
    gtk_entry_set_text(GTK_ENTRY(entry), "Caf\xC3\xA9");
    gtk_widget_activate(entry);  // Enter in the field
  });
  // The entry works in UTF-8 while the requester returns one byte per character: C3 A9 typed into
  // the field comes back as E9.
  EXPECT_EQ(dialogs_.InputRequester("Title", "Name:", "Proposal"), "Caf\xE9");

  gtk_test::DialogAnswer closed(nullptr, [](GtkWidget* d) {
    // This is the response GTK gives when the window is closed from its frame. The proposed "x"
    // must not come back as if it had been accepted.
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT);
  });
  EXPECT_EQ(dialogs_.InputRequester("Title", "Name:", "x"), "");
}

TEST_F(GtkDialogsTest, NamePromptHasACancelButton) {
  gtk_test::DialogAnswer cancelled(nullptr, [](GtkWidget* d) {
    GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    ASSERT_NE(cancel, nullptr);
    gtk_entry_set_text(GTK_ENTRY(gtk_window_get_focus(GTK_WINDOW(d))), "Typed");
    gtk_button_clicked(GTK_BUTTON(cancel));
  });
  EXPECT_EQ(dialogs_.InputRequester("Title", "Name:", ""), "");
}

TEST_F(GtkDialogsTest, ChoiceOffersItsButtonsFirstFocusedAndCancel) {
  bool first_had_focus = false;
  gtk_test::DialogAnswer second(nullptr, [&](GtkWidget* d) {
    GtkWidget* first = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), 0);
    ASSERT_NE(first, nullptr);
    first_had_focus = gtk_window_get_focus(GTK_WINDOW(d)) == first;
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(first)), "Replace");
    EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL), nullptr);
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(d), 1)));
  });
  EXPECT_EQ(dialogs_.AskChoice("Title", "Profile \"A\" is selected", MessageIcon::kWarning,
                               {"Replace", "Save under a new name"}),
            1);
  EXPECT_TRUE(first_had_focus);
  gtk_test::DialogAnswer closed(
      nullptr, [](GtkWidget* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT); });
  EXPECT_EQ(dialogs_.AskChoice("Title", "?", MessageIcon::kWarning, {"Replace", "New"}), -1);
}

TEST_F(GtkDialogsTest, MessageBoxShowsTitleAndText) {
  std::string title, text;
  gtk_test::DialogAnswer ok(nullptr, [&](GtkWidget* d) {
    title = gtk_window_get_title(GTK_WINDOW(d));
    gchar* t = nullptr;
    // g_object_get hands over a copy that has to be freed, whereas the title above stays the
    // window's own; both are copied into strings while the dialog exists.
    g_object_get(d, "text", &t, nullptr);
    text = t != nullptr ? t : "";
    g_free(t);
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
  });
  dialogs_.MessageRequester("Quillon", "Line one\nCaf\xE9", MessageIcon::kInfo);
  EXPECT_TRUE(ok.answered());
  EXPECT_EQ(title, "Quillon");
  // The reverse of the name prompt: the single byte E9 must reach GTK as the UTF-8 pair C3 A9.
  EXPECT_EQ(text, "Line one\nCaf\xC3\xA9");
}

// Starts from GTK_MESSAGE_OTHER, which no test here expects, so a property that was not read
// cannot pass for a right answer.
GtkMessageType TypeOfDialog(GtkWidget* dialog) {
  GtkMessageType type = GTK_MESSAGE_OTHER;
  g_object_get(dialog, "message-type", &type, nullptr);
  return type;
}

// Failures show the error icon, questions that replace the user's data a
// warning, everything else information; the icon is the stock image of
// that kind.
TEST_F(GtkDialogsTest, MessageBoxesAndQuestionsShowTheIconOfTheirKind) {
  struct Case {
    MessageIcon icon;
    GtkMessageType type;
    const char* stock;
  };
  const Case cases[] = {
      {MessageIcon::kInfo, GTK_MESSAGE_INFO, GTK_STOCK_DIALOG_INFO},
      {MessageIcon::kWarning, GTK_MESSAGE_WARNING, GTK_STOCK_DIALOG_WARNING},
      {MessageIcon::kError, GTK_MESSAGE_ERROR, GTK_STOCK_DIALOG_ERROR},
  };
  for (const Case& c : cases) {
    // Three icons times two kinds of dialog make six dialogs, each destroyed at the end of its
    // turn.
    for (GtkWidget* d : {NewMessageDialog(nullptr, "T", "x", c.icon), NewYesNoDialog(nullptr, "T", "x?", c.icon)}) {
      EXPECT_EQ(TypeOfDialog(d), c.type);
      GtkWidget* image = gtk_message_dialog_get_image(GTK_MESSAGE_DIALOG(d));
      ASSERT_TRUE(GTK_IS_IMAGE(image));
      gchar* stock = nullptr;
      // The stock name stays owned by the image: it is not freed, and it must be compared before
      // the dialog is destroyed.
      gtk_image_get_stock(GTK_IMAGE(image), &stock, nullptr);
      EXPECT_STREQ(stock, c.stock);
      gtk_widget_destroy(d);
    }
  }
}

// The report's register lines are aligned with blanks: they line up only in
// a fixed-pitch font. The box has no window to sit on and opens centred.
TEST_F(GtkDialogsTest, ErrorReportIsACentredErrorBoxWithTheReportInAFixedPitchFont) {
  const std::string report = "A program error was detected:\n\nError Code:      11\nEAX = -1\n";
  GtkWidget* d = NewErrorReportDialog("Quillon", report);
  EXPECT_EQ(TypeOfDialog(d), GTK_MESSAGE_ERROR);
  GtkWindowPosition position = GTK_WIN_POS_NONE;
  g_object_get(d, "window-position", &position, nullptr);
  EXPECT_EQ(position, GTK_WIN_POS_CENTER);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "Quillon");
  GtkWidget* label = nullptr;
  GList* children = gtk_container_get_children(
      GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(d))));
  // The dialog does not hand out its label, so the one whose text equals the whole report, line
  // ends included, is searched for in the message area.
  for (GList* l = children; l != nullptr; l = l->next) {
    if (GTK_IS_LABEL(l->data) && report == gtk_label_get_text(GTK_LABEL(l->data))) label = GTK_WIDGET(l->data);
  }
  g_list_free(children);
  ASSERT_NE(label, nullptr);
  // The dialog has not been shown yet, so the label's style may not be resolved; without this,
  // `font_desc` might not be the label's own font.
  gtk_widget_ensure_style(label);
  PangoContext* context = gtk_widget_get_pango_context(label);
  const PangoFontDescription* desc = gtk_widget_get_style(label)->font_desc;
  PangoFontFamily* family = nullptr;
  // Pango substitutes another font when the requested family is not installed, so the name in
  // `desc` alone proves nothing.
  PangoFont* font = pango_context_load_font(context, desc);
  ASSERT_NE(font, nullptr);
  // The family actually loaded, not only the name asked for.
  PangoFontDescription* loaded = pango_font_describe(font);
  PangoFontFamily** families = nullptr;
  int n = 0;
  pango_context_list_families(context, &families, &n);
  for (int i = 0; i < n; ++i) {
    // Family names are compared without regard to case. The match is used before `families` is
    // freed, and only the array is freed, as the family objects belong to Pango.
    if (g_ascii_strcasecmp(pango_font_family_get_name(families[i]), pango_font_description_get_family(loaded)) == 0) {
      family = families[i];
    }
  }
  ASSERT_NE(family, nullptr) << pango_font_description_get_family(loaded);
  EXPECT_TRUE(pango_font_family_is_monospace(family)) << pango_font_description_get_family(loaded);
  g_free(families);
  pango_font_description_free(loaded);
  g_object_unref(font);
  // Shown: it sits in the middle of the screen.
  gtk_widget_show(d);
  ASSERT_TRUE(gtk_test::RunUntil([&] { return gtk_widget_get_mapped(d); }, 10.0));
  // Being mapped does not mean being placed: the window manager may move the window a moment
  // later, so this waits for a position away from the screen's edges.
  gtk_test::RunUntil([&] {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(d), &x, &y);
    return x > 0 && y > 0;
  }, 5.0);
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(d), &x, &y);
  gtk_window_get_size(GTK_WINDOW(d), &w, &h);
  GdkScreen* screen = gtk_widget_get_screen(d);
  // A box 400 wide on a screen 1280 wide should sit at x = 440, since 440 + 200 = 640. The size
  // leaves out the window manager's frame, so a title bar shifts the vertical result a little; the
  // limit there is 40.
  EXPECT_NEAR(x + w / 2, gdk_screen_get_width(screen) / 2, 20);
  EXPECT_NEAR(y + h / 2, gdk_screen_get_height(screen) / 2, 40);
  gtk_widget_destroy(d);
}

}  // namespace
