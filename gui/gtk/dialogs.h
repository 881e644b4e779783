// The modal dialogs of the window over GTK+ 2: file and directory choosers,
// message boxes, the Yes/No question and the name prompt.
#ifndef QUILLON_GUI_GTK_DIALOGS_H_
#define QUILLON_GUI_GTK_DIALOGS_H_

#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "gui/window_model.h"

// The name and pattern pairs of a filter string "name|pattern|name|pattern";
// a pattern may hold several globs separated by ";". A last name without a
// pattern is dropped.
std::vector<std::pair<std::string, std::string>> ParseRequesterFilters(const std::string& filters);

// The dialogs behind the requesters, made but not run, so that tests can
// look at them. The caller destroys them.
GtkWidget* NewFileRequesterDialog(GtkWindow* parent, const std::string& title,
                                  const std::string& default_file, const std::string& filters);
GtkWidget* NewPathRequesterDialog(GtkWindow* parent, const std::string& title, const std::string& start);
// A message box with one OK button and the icon's picture.
GtkWidget* NewMessageDialog(GtkWindow* parent, const std::string& title, const std::string& text,
                            MessageIcon icon);
// A Yes/No question with Yes focused.
GtkWidget* NewYesNoDialog(GtkWindow* parent, const std::string& title, const std::string& text,
                          MessageIcon icon);
// The error report of a crashed run: an error box centred on the screen,
// the report (lines ended by LF) in a fixed-pitch font so that its columns
// line up.
GtkWidget* NewErrorReportDialog(const std::string& title, const std::string& report);
// The font of the report text.
inline constexpr char kErrorReportFont[] = "Monospace 9";
// A question with `buttons` (responses 0, 1, ...; the first focused) and Cancel.
GtkWidget* NewChoiceDialog(GtkWindow* parent, const std::string& title, const std::string& text,
                           MessageIcon icon, const std::vector<std::string>& buttons);
// The name prompt with Cancel and OK; `*entry` receives its entry field.
GtkWidget* NewInputDialog(GtkWindow* parent, const std::string& title, const std::string& prompt,
                          const std::string& default_text, GtkWidget** entry);

// A message box with one OK button, usable before any window exists.
void ShowGtkMessage(GtkWindow* parent, const std::string& title, const std::string& text,
                    MessageIcon icon);
// Shows NewErrorReportDialog until it is dismissed.
void ShowGtkErrorReport(const std::string& title, const std::string& report);

class GtkDialogs : public Dialogs {
 public:
  // `parent` may be null (the dialogs then stand alone).
  explicit GtkDialogs(GtkWindow* parent) : parent_(parent) {}

  // Chosen paths are handed over as the file system's bytes, unconverted:
  // the program opens exactly the file the user picked.
  std::string OpenFileRequester(const std::string& title, const std::string& default_file,
                                const std::string& filters) override;
  std::string PathRequester(const std::string& title, const std::string& start) override;
  void MessageRequester(const std::string& title, const std::string& text, MessageIcon icon) override;
  bool AskYesNo(const std::string& title, const std::string& text, MessageIcon icon) override;
  std::string InputRequester(const std::string& title, const std::string& prompt,
                             const std::string& default_text) override;
  int AskChoice(const std::string& title, const std::string& text, MessageIcon icon,
                const std::vector<std::string>& buttons) override;

 private:
  GtkWindow* parent_;
};

#endif  // QUILLON_GUI_GTK_DIALOGS_H_
