// The GTK dialogs, run for real under a display and answered from the loop.
#include "gui/gtk/dialogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "gui/gtk/test_support.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(RequesterFilters, PairsOfNameAndPattern) {
  EXPECT_EQ(ParseRequesterFilters("Sources|*.pb;*.pbi|All files (*.*)|*.*"),
            (Pairs{{"Sources", "*.pb;*.pbi"}, {"All files (*.*)", "*.*"}}));
  EXPECT_EQ(ParseRequesterFilters("ar|ar"), (Pairs{{"ar", "ar"}}));
  EXPECT_EQ(ParseRequesterFilters("a|b|dangling"), (Pairs{{"a", "b"}}));
  EXPECT_EQ(ParseRequesterFilters(""), Pairs{});
  EXPECT_EQ(ParseRequesterFilters("Help||x|*"), (Pairs{{"Help", ""}, {"x", "*"}}));
}

// Selects `path` in a chooser and accepts once the chooser has taken it in
// (it loads folders in the background and refuses an answer before); gives
// up with Cancel after ten seconds so that a test never hangs.
void ChooseAndAccept(GtkWidget* dialog, const std::string& path) {
  struct Pending {
    GtkWidget* dialog;
    std::string path;
    gint64 give_up;
  };
  auto* pending = new Pending{dialog, path, g_get_monotonic_time() + 10 * G_USEC_PER_SEC};
  gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path.c_str());
  g_timeout_add(20, [](gpointer data) -> gboolean {
    auto* p = static_cast<Pending*>(data);
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(p->dialog));
    const bool ready = chosen != nullptr && p->path == chosen;
    g_free(chosen);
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
    char tmpl[] = "/tmp/quillon_dialogs_XXXXXX";
    dir_ = std::string(mkdtemp(tmpl)) + "/";
  }
  void TearDown() override {
    if (!dir_.empty()) [[maybe_unused]] int rc = system(("rm -rf '" + dir_ + "'").c_str());
  }
  void Touch(const std::string& name) {
    FILE* f = fopen((dir_ + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
  }
  std::string dir_;
  GtkDialogs dialogs_{nullptr};
};

TEST_F(GtkDialogsTest, FileRequesterHasTheFiltersWithTheFirstSelected) {
  GtkWidget* dialog = NewFileRequesterDialog(nullptr, "Compiler", dir_,
                                             "Compiler|pbcompiler|All files (*.*)|*.*");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Compiler");
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  ASSERT_EQ(g_slist_length(filters), 2u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Compiler");
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->next->data)), "All files (*.*)");
  EXPECT_EQ(gtk_file_chooser_get_filter(chooser), filters->data);
  // The first filter lets "pbcompiler" through and nothing else.
  GtkFileFilterInfo info{};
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
    EXPECT_EQ(dialogs_.OpenFileRequester("Source", file, "All|*"), "");
  }
}

TEST_F(GtkDialogsTest, ChosenDirectoryEndsWithASlash) {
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
  gtk_test::DialogAnswer answer(nullptr, [&](GtkWidget* d) {
    GtkWidget* yes = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_YES);
    yes_had_focus = yes != nullptr && gtk_window_get_focus(GTK_WINDOW(d)) == yes;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "Title");
    // Enter: the default answer.
    gtk_window_activate_default(GTK_WINDOW(d));
  });
  EXPECT_TRUE(dialogs_.AskYesNo("Title", "Replace \"Default\"?"));
  EXPECT_TRUE(yes_had_focus);

  gtk_test::DialogAnswer no(nullptr, [](GtkWidget* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_NO); });
  EXPECT_FALSE(dialogs_.AskYesNo("Title", "Again?"));
}

TEST_F(GtkDialogsTest, NamePromptReturnsTheTypedNameOrNothingWhenClosed) {
  gtk_test::DialogAnswer typed(nullptr, [](GtkWidget* d) {
    GtkWidget* entry = gtk_window_get_focus(GTK_WINDOW(d));
    ASSERT_TRUE(GTK_IS_ENTRY(entry));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "Proposal");
    gtk_entry_set_text(GTK_ENTRY(entry), "Caf\xC3\xA9");
    gtk_widget_activate(entry);  // Enter in the field
  });
  EXPECT_EQ(dialogs_.InputRequester("Title", "Name:", "Proposal"), "Caf\xE9");

  gtk_test::DialogAnswer closed(nullptr, [](GtkWidget* d) {
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT);
  });
  EXPECT_EQ(dialogs_.InputRequester("Title", "Name:", "x"), "");
}

TEST_F(GtkDialogsTest, MessageBoxShowsTitleAndText) {
  std::string title, text;
  gtk_test::DialogAnswer ok(nullptr, [&](GtkWidget* d) {
    title = gtk_window_get_title(GTK_WINDOW(d));
    gchar* t = nullptr;
    g_object_get(d, "text", &t, nullptr);
    text = t != nullptr ? t : "";
    g_free(t);
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
  });
  dialogs_.MessageRequester("Quillon", "Line one\nCaf\xE9");
  EXPECT_TRUE(ok.answered());
  EXPECT_EQ(title, "Quillon");
  EXPECT_EQ(text, "Line one\nCaf\xC3\xA9");
}

}  // namespace
