#include "gui/fake_window.h"

std::string FakeWindow::GetText(int w) {
  Widget& widget = widgets[w];
  if (!widget.items.empty() || widget.selected >= 0) {
    if (widget.selected >= 0 && widget.selected < static_cast<int>(widget.items.size())) {
      return widget.items[widget.selected];
    }
    return "";
  }
  if (!widget.log.empty()) {
    std::string all;
    for (const std::string& line : widget.log) all += line + "\n";
    return all;
  }
  return widget.text;
}

void FakeWindow::ClearItems(int w) {
  widgets[w].items.clear();
  widgets[w].selected = -1;
}

void FakeWindow::AddItem(int w, int position, const std::string& text) {
  std::vector<std::string>& items = widgets[w].items;
  if (position < 0 || position >= static_cast<int>(items.size())) {
    items.push_back(text);
  } else {
    items.insert(items.begin() + position, text);
  }
}

void FakeWindow::SetItemText(int w, int position, const std::string& text) {
  std::vector<std::string>& items = widgets[w].items;
  if (position >= 0 && position < static_cast<int>(items.size())) items[position] = text;
}

std::string FakeWindow::GetItemText(int w, int position) {
  std::vector<std::string>& items = widgets[w].items;
  if (position >= 0 && position < static_cast<int>(items.size())) return items[position];
  return "";
}

std::string ScriptedDialogs::OpenFileRequester(const std::string& title, const std::string& default_file,
                                               const std::string& filters) {
  asked.push_back({"file", title, default_file, filters});
  if (file_answers.empty()) return "";
  std::string a = file_answers.front();
  file_answers.pop_front();
  return a;
}

std::string ScriptedDialogs::PathRequester(const std::string& title, const std::string& start) {
  asked.push_back({"path", title, start, ""});
  if (path_answers.empty()) return "";
  std::string a = path_answers.front();
  path_answers.pop_front();
  return a;
}

void ScriptedDialogs::MessageRequester(const std::string& title, const std::string& text, MessageIcon icon) {
  asked.push_back({"message", title, text, "", icon});
}

bool ScriptedDialogs::AskYesNo(const std::string& title, const std::string& text, MessageIcon icon) {
  asked.push_back({"yesno", title, text, "", icon});
  if (yes_no_answers.empty()) return false;
  bool a = yes_no_answers.front();
  yes_no_answers.pop_front();
  return a;
}

std::string ScriptedDialogs::InputRequester(const std::string& title, const std::string& prompt,
                                            const std::string& default_text) {
  asked.push_back({"input", title, prompt, default_text});
  if (input_answers.empty()) return "";
  std::string a = input_answers.front();
  input_answers.pop_front();
  return a;
}

int ScriptedDialogs::AskChoice(const std::string& title, const std::string& text, MessageIcon icon,
                               const std::vector<std::string>& buttons) {
  std::string names;
  for (const std::string& b : buttons) names += (names.empty() ? "" : "|") + b;
  asked.push_back({"choice", title, text, names, icon});
  if (choice_answers.empty()) return -1;
  const int a = choice_answers.front();
  choice_answers.pop_front();
  return a;
}
