// Every text of both shipped language files fits the widget that shows it:
// measured with Pango, in the font the window uses, against the width GTK
// gives the text inside a widget of the table's size.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/text_ids.h"
#include "gui/build_display.h"
#include "gui/gtk/test_support.h"
#include "gui/gtk/window.h"
#include "gui/widget_table.h"
#include "gui/window_actions_test_support.h"
#include "testing/files.h"
#include "pipeline/pipeline.h"
#include "preferences/language.h"
#include "preferences/text_convert.h"

namespace {

// Create and WidgetText both get this function, so the window and the measurements draw on the
// same loaded language table.
std::string Text(int k) { return LanguageText(k); }

// The widget that draws a widget's text.
GtkWidget* TextWidget(GtkWindowModel& window, const WidgetSpec& spec) {
  GtkWidget* widget = window.Widget(spec.number);
  switch (spec.kind) {
    case WidgetKind::kLabel:
      return widget;
    case WidgetKind::kButton:
    case WidgetKind::kCheckBox:
      // A button's or check box's own allocation also covers its border or check mark. Its child
      // is the label, whose allocation is the room left for the text.
      return gtk_bin_get_child(GTK_BIN(widget));
    case WidgetKind::kFrame:
      return gtk_frame_get_label_widget(GTK_FRAME(widget));
    default:
      // Null makes the caller's ASSERT_NE fail, so a widget that has a text but a kind not handled
      // here stops the test instead of going unmeasured.
      return nullptr;
  }
}

// Shows the tab pages that hold `spec`, so that GTK lays it out.
void ShowPagesOf(GtkWindowModel& window, const WidgetSpec& spec) {
  int parent = spec.parent, page = spec.page;
  // Climbs from the innermost holder outwards until the parent is negative, because a page nested
  // in a hidden page would still not be laid out.
  while (parent >= 0) {
    window.ShowPage(parent, page);
    const WidgetSpec* holder = FindWidget(parent);
    parent = holder->parent;
    page = holder->page;
  }
  gtk_test::Drain();
}

int TextWidth(GtkWidget* widget, const std::string& text) {
  // Pango takes UTF-8 while the texts are ISO-8859-15. A layout made from the widget measures in
  // that widget's font.
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, Iso885915ToUtf8(text).c_str());
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return width;
}

class ShippedTextsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    QUILLON_REQUIRE_DISPLAY();
    folder_ = std::make_unique<window_test::WindowFolder>();
    const std::string name = GetParam();
    qtest::WriteFile("Prefs/Lng_" + name + ".ini",
                     qtest::ReadFile(std::string(QUILLON_SOURCE_DIR) + "/prefs/Lng_" + name + ".ini"));
    ASSERT_TRUE(LoadLanguageTable(name, DefaultMissingLanguageHandler()));
    SetDefaultWidgetFont();
    window_ = std::make_unique<GtkWindowModel>();
    ASSERT_TRUE(window_->Create(Text));
    window_->Show();
    gtk_test::Drain();
  }
  void TearDown() override {
    window_.reset();
    if (gtk_test::GtkReady()) gtk_test::Drain();
    folder_.reset();
  }

  std::unique_ptr<window_test::WindowFolder> folder_;
  std::unique_ptr<GtkWindowModel> window_;
};

TEST_P(ShippedTextsTest, EveryLabelAndButtonTextFitsItsWidget) {
  int measured = 0, with_text = 0;
  for (const WidgetSpec& spec : WidgetTable()) {
    if (spec.source == TextSource::kNone) continue;
    ++with_text;
    GtkWidget* shown = TextWidget(*window_, spec);
    ASSERT_NE(shown, nullptr) << spec.name;
    SCOPED_TRACE(spec.name);
    // The allocation read below is only meaningful once the widget's pages have been shown and the
    // pending events handled.
    ShowPagesOf(*window_, spec);
    gtk_widget_ensure_style(shown);
    gchar* font = pango_font_description_to_string(gtk_widget_get_style(shown)->font_desc);
    EXPECT_STREQ(font, "Sans 7");
    g_free(font);
    const std::string text = WidgetText(spec, Text);
    EXPECT_FALSE(text.empty());
    GtkAllocation room;
    gtk_widget_get_allocation(shown, &room);
    EXPECT_LE(TextWidth(shown, text), room.width) << "\"" << Iso885915ToUtf8(text) << "\"";
    ++measured;
  }
  EXPECT_EQ(measured, with_text);
}

// The progress bar names every step of both kinds, and the stopping text.
TEST_P(ShippedTextsTest, EveryProgressTextFitsTheProgressBars) {
  // A waiting build names the other build's process, with as many digits
  // as a process number can have.
  std::vector<std::string> texts = {LanguageText(kTextStoppingBuild), WaitingProgressText(4194304),
                                    WaitingProgressText(0)};
  const size_t first_step = texts.size();
  std::vector<std::string> english_names;
  for (const std::vector<BuildStep>* steps :
       {&PipelineStepSequences().userlib, &PipelineStepSequences().resident}) {
    for (size_t i = 0; i < steps->size(); ++i) {
      const BuildStep& step = (*steps)[i];
      EXPECT_NE(step.name_text, 0) << step.name;
      texts.push_back(StepProgressText({i, steps->size(), step.name, step.name_text}));
      english_names.push_back(step.name);
    }
  }
  if (std::string(GetParam()) != "English") {
    // A step name the language file lacks would show in English.
    for (size_t k = first_step; k < texts.size(); ++k) {
      EXPECT_EQ(texts[k].find(english_names[k - first_step]), std::string::npos) << texts[k];
    }
  }
  for (int bar : {PrgResident, PrgUserlib}) {
    ShowPagesOf(*window_, *FindWidget(bar));
    GtkWidget* widget = window_->Widget(bar);
    GtkAllocation room;
    gtk_widget_get_allocation(widget, &room);
    const int inside = room.width - 2 * gtk_widget_get_style(widget)->xthickness;
    for (const std::string& text : texts) {
      EXPECT_LE(TextWidth(widget, text), inside) << "\"" << Iso885915ToUtf8(text) << "\"";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, ShippedTextsTest, ::testing::Values("English", "French"));

}  // namespace
