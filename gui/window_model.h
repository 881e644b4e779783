// The window as the actions see it: widgets addressed by number, texts in
// the program's single-byte encoding (the GTK implementation converts to and
// from UTF-8). The GTK window and the tests' in-memory window implement it.
#ifndef QUILLON_GUI_WINDOW_MODEL_H_
#define QUILLON_GUI_WINDOW_MODEL_H_

#include <cstdint>
#include <string>
#include <vector>

class WindowModel {
 public:
  virtual ~WindowModel() = default;

  // Text of a field, label, button, check box or frame; a log view's whole
  // text; a list's selected item text.
  virtual std::string GetText(int widget) = 0;
  virtual void SetText(int widget, const std::string& text) = 0;

  // Check boxes: 1 ticked, 0 not.
  virtual int GetState(int widget) = 0;
  virtual void SetState(int widget, int state) = 0;

  virtual void SetEnabled(int widget, bool enabled) = 0;
  virtual bool IsEnabled(int widget) = 0;
  virtual void Focus(int widget) = 0;

  // Background colour of a label (the lamps) as 0xRRGGBB, -1 when unset.
  virtual void SetColor(int widget, int32_t rgb) = 0;
  virtual int32_t GetColor(int widget) = 0;

  // Lists: items by position from 0; -1 is no selection.
  virtual void ClearItems(int widget) = 0;
  virtual void AddItem(int widget, int position, const std::string& text) = 0;  // -1 appends
  virtual void SetItemText(int widget, int position, const std::string& text) = 0;
  virtual int CountItems(int widget) = 0;
  virtual std::string GetItemText(int widget, int position) = 0;
  virtual int GetSelected(int widget) = 0;
  virtual void SetSelected(int widget, int position) = 0;

  // Tab sets.
  virtual void ShowPage(int tabset, int page) = 0;
  virtual int CurrentPage(int tabset) = 0;
  virtual void SetTabCaption(int tabset, int page, const std::string& text) = 0;

  // Log views.
  virtual void ClearLog(int widget) = 0;
  virtual void AppendLogLine(int widget, const std::string& line) = 0;
  // Several lines at once (a running build's lines since the last look);
  // the view then shows its last line.
  virtual void AppendLogLines(int widget, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) AppendLogLine(widget, line);
  }

  // Progress bars: the part done, 0.0 to 1.0; the text is set with SetText.
  virtual void SetFraction(int widget, double fraction) = 0;

  // The text shown when the pointer rests on a widget ("" for none).
  virtual void SetToolTip(int widget, const std::string& text) = 0;
};

// The icon of a message box or question: information, a question that can
// lose the user's data, or a failure.
enum class MessageIcon { kInfo, kWarning, kError };

// The modal dialogs, so tests can script them.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // `filters`: name|pattern pairs separated by "|", globs within one pattern
  // separated by ";". Returns the chosen file or "" when cancelled.
  virtual std::string OpenFileRequester(const std::string& title, const std::string& default_file,
                                        const std::string& filters) = 0;
  // Returns the chosen directory ending with "/", or "" when cancelled.
  virtual std::string PathRequester(const std::string& title, const std::string& start) = 0;
  // A message box with one OK button.
  virtual void MessageRequester(const std::string& title, const std::string& text, MessageIcon icon) = 0;
  // A Yes/No question, Yes focused. Returns true on Yes.
  virtual bool AskYesNo(const std::string& title, const std::string& text, MessageIcon icon) = 0;
  // A name prompt with one entry, OK and Cancel; Cancel or closing it gives "".
  virtual std::string InputRequester(const std::string& title, const std::string& prompt,
                                     const std::string& default_text) = 0;
  // A question with the given buttons (the first focused) and Cancel.
  // Returns the index of the button pressed, -1 for Cancel or closing it.
  virtual int AskChoice(const std::string& title, const std::string& text, MessageIcon icon,
                        const std::vector<std::string>& buttons) = 0;
};

#endif  // QUILLON_GUI_WINDOW_MODEL_H_
