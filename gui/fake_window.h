// An in-memory window and scripted dialogs, for tests of the actions and
// the profiles without a display.
#ifndef QUILLON_GUI_FAKE_WINDOW_H_
#define QUILLON_GUI_FAKE_WINDOW_H_

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "gui/window_model.h"

class FakeWindow : public WindowModel {
 public:
  struct Widget {
    std::string text;
    int state = 0;
    bool enabled = true;
    int32_t color = -1;
    std::vector<std::string> items;
    int selected = -1;
    std::vector<std::string> log;
    double fraction = 0.0;
    std::string tooltip;
  };

  std::string GetText(int w) override;
  void SetText(int w, const std::string& text) override { widgets[w].text = text; }
  int GetState(int w) override { return widgets[w].state; }
  void SetState(int w, int state) override { widgets[w].state = state; }
  void SetEnabled(int w, bool enabled) override { widgets[w].enabled = enabled; }
  bool IsEnabled(int w) override { return widgets[w].enabled; }
  void Focus(int w) override { focused = w; }
  void SetColor(int w, int32_t rgb) override { widgets[w].color = rgb; }
  int32_t GetColor(int w) override { return widgets[w].color; }
  void ClearItems(int w) override;
  void AddItem(int w, int position, const std::string& text) override;
  void SetItemText(int w, int position, const std::string& text) override;
  int CountItems(int w) override { return static_cast<int>(widgets[w].items.size()); }
  std::string GetItemText(int w, int position) override;
  int GetSelected(int w) override { return widgets[w].selected; }
  void SetSelected(int w, int position) override { widgets[w].selected = position; }
  void ShowPage(int tabset, int page) override { pages[tabset] = page; }
  int CurrentPage(int tabset) override { return pages.count(tabset) ? pages[tabset] : 0; }
  void SetTabCaption(int tabset, int page, const std::string& text) override {
    captions[{tabset, page}] = text;
  }
  void ClearLog(int w) override { widgets[w].log.clear(); }
  void AppendLogLine(int w, const std::string& line) override { widgets[w].log.push_back(line); }
  void SetFraction(int w, double fraction) override { widgets[w].fraction = fraction; }
  void SetToolTip(int w, const std::string& text) override { widgets[w].tooltip = text; }

  std::map<int, Widget> widgets;
  std::map<int, int> pages;
  std::map<std::pair<int, int>, std::string> captions;
  int focused = -1;
};

// Dialogs that answer from queues and record what they were asked.
class ScriptedDialogs : public Dialogs {
 public:
  struct Asked {
    std::string kind, title, text, extra;
    MessageIcon icon = MessageIcon::kInfo;
  };

  std::string OpenFileRequester(const std::string& title, const std::string& default_file,
                                const std::string& filters) override;
  std::string PathRequester(const std::string& title, const std::string& start) override;
  void MessageRequester(const std::string& title, const std::string& text, MessageIcon icon) override;
  bool AskYesNo(const std::string& title, const std::string& text, MessageIcon icon) override;
  std::string InputRequester(const std::string& title, const std::string& prompt,
                             const std::string& default_text) override;
  // Records the buttons in `extra`, separated by "|".
  int AskChoice(const std::string& title, const std::string& text, MessageIcon icon,
                const std::vector<std::string>& buttons) override;

  std::deque<std::string> file_answers, path_answers, input_answers;
  std::deque<bool> yes_no_answers;
  std::deque<int> choice_answers;  // an empty queue answers -1 (Cancel)
  std::vector<Asked> asked;
};

#endif  // QUILLON_GUI_FAKE_WINDOW_H_
