#include "gui/widget_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

bool Overlap(const WidgetSpec& a, const WidgetSpec& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Frames are decoration drawn behind the widgets shown in them; every other
// widget has its own place in its container.
TEST(WidgetTable, NumbersAreUniqueAndNoTwoWidgetsShareAPlace) {
  std::set<int> numbers;
  const std::vector<WidgetSpec>& table = WidgetTable();
  for (const WidgetSpec& a : table) {
    EXPECT_TRUE(numbers.insert(a.number).second) << a.name;
    EXPECT_NE(a.number, kMainWindow);
    for (const WidgetSpec& b : table) {
      if (&a == &b || a.parent != b.parent || a.page != b.page) continue;
      if (a.kind == WidgetKind::kFrame || b.kind == WidgetKind::kFrame) continue;
      EXPECT_FALSE(Overlap(a, b)) << a.name << " and " << b.name;
    }
  }
}

// Beside each start button: its build's Cancel button and progress bar,
// inside the log page above the log view.
TEST(WidgetTable, CancelButtonsAndProgressBarsSitBesideTheStartButtons) {
  struct Row {
    int start, cancel, progress, log;
  };
  for (const Row& r : {Row{BtnResidentStart, BtnResidentCancel, PrgResident, EdtResidentLog},
                       Row{BtnUserlibStart, BtnUserlibCancel, PrgUserlib, EdtUserlibLog}}) {
    const WidgetSpec* start = FindWidget(r.start);
    const WidgetSpec* log = FindWidget(r.log);
    for (int number : {r.cancel, r.progress}) {
      const WidgetSpec* w = FindWidget(number);
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->parent, start->parent) << w->name;
      EXPECT_EQ(w->page, start->page) << w->name;
      EXPECT_EQ(w->y, start->y) << w->name;
      EXPECT_LE(w->x + w->w, log->x + log->w) << w->name;
      EXPECT_LE(w->y + w->h, log->y) << w->name;
    }
    EXPECT_EQ(FindWidget(r.cancel)->source, TextSource::kLanguage);
    EXPECT_EQ(FindWidget(r.cancel)->index, kTextCancel);
    EXPECT_EQ(FindWidget(r.progress)->kind, WidgetKind::kProgressBar);
  }
}

}  // namespace
