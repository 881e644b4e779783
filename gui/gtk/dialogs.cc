#include "gui/gtk/dialogs.h"

#include <sys/stat.h>

#include "core/text_util.h"
#include "preferences/text_convert.h"

namespace {

std::string ToGtk(const std::string& text) { return Iso885915ToUtf8(text); }

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsDir(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

std::string ChosenPath(GtkWidget* chooser) {
  // GTK returns null when no local file is chosen, otherwise a string the caller must free; g_free
  // accepts null as well.
  gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
  std::string path = name != nullptr ? name : "";
  g_free(name);
  return path;
}

// Runs `dialog` and returns its response; the dialog stays for the caller.
gint Run(GtkWidget* dialog) {
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // This runs its own main loop, so timers and other events are still handled while the dialog is
  // open. Closing the dialog by its window frame gives a response that no caller here takes as a
  // yes, OK or accept.
  return gtk_dialog_run(GTK_DIALOG(dialog));
}

// There is no default case, so the compiler can warn when a new icon is not handled; an unlisted
// value would be shown as information.
GtkMessageType TypeOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kWarning: return GTK_MESSAGE_WARNING;
    case MessageIcon::kError: return GTK_MESSAGE_ERROR;
    case MessageIcon::kInfo: break;
  }
  return GTK_MESSAGE_INFO;
}

GtkWidget* NewChooser(GtkWindow* parent, const std::string& title, GtkFileChooserAction action,
                      const char* accept) {
  return gtk_file_chooser_dialog_new(ToGtk(title).c_str(), parent, action, GTK_STOCK_CANCEL,
                                     GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
}

}  // namespace

// Splits at each bar and pairs the fields: "All|*.*|Text|*.txt" gives ("All", "*.*") and ("Text",
// "*.txt"). A last field without a partner is dropped.
std::vector<std::pair<std::string, std::string>> ParseRequesterFilters(const std::string& filters) {
  std::vector<std::string> fields;
  size_t start = 0;
  // The <= keeps the empty field after a final bar: "A|" gives "A" and "", a pair with no
  // patterns. The second condition stops an empty text from giving a field at all.
  while (start <= filters.size() && !filters.empty()) {
    size_t bar = filters.find('|', start);
    if (bar == std::string::npos) bar = filters.size();
    fields.push_back(filters.substr(start, bar - start));
    start = bar + 1;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  // Written as i + 1 < size because size - 1 would wrap around for an empty list.
  for (size_t i = 0; i + 1 < fields.size(); i += 2) pairs.emplace_back(fields[i], fields[i + 1]);
  return pairs;
}

GtkWidget* NewFileRequesterDialog(GtkWindow* parent, const std::string& title,
                                  const std::string& default_file, const std::string& filters) {
  GtkWidget* dialog = NewChooser(parent, title, GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_OPEN);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  GtkFileFilter* first = nullptr;
  for (const auto& [name, patterns] : ParseRequesterFilters(filters)) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, ToGtk(name).c_str());
    size_t start = 0;
    // One filter can hold several patterns: "*.pb;*.pbi" adds two. Empty parts, as in
    // "*.pb;;*.pbi", are skipped.
    while (start <= patterns.size()) {
      size_t semi = patterns.find(';', start);
      if (semi == std::string::npos) semi = patterns.size();
      const std::string glob = patterns.substr(start, semi - start);
      if (!glob.empty()) gtk_file_filter_add_pattern(filter, glob.c_str());
      start = semi + 1;
    }
    // The chooser takes over the new filter's reference, so it is not released here.
    gtk_file_chooser_add_filter(chooser, filter);
    if (first == nullptr) first = filter;
  }
  if (first != nullptr) gtk_file_chooser_set_filter(chooser, first);
  // The default file: a folder to start in, or a file to start on.
  if (IsDir(default_file)) {
    gtk_file_chooser_set_current_folder(chooser, default_file.c_str());
  } else if (Exists(default_file)) {
    gtk_file_chooser_set_filename(chooser, default_file.c_str());
  } else {
    // For a file that does not exist yet its folder is tried; if that is missing too, the chooser
    // starts where GTK chooses.
    const std::string folder(FolderPart(default_file));
    if (!folder.empty() && IsDir(folder)) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  }
  return dialog;
}

GtkWidget* NewPathRequesterDialog(GtkWindow* parent, const std::string& title, const std::string& start) {
  GtkWidget* dialog = NewChooser(parent, title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, GTK_STOCK_OPEN);
  if (IsDir(start)) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
  return dialog;
}

GtkWidget* NewMessageDialog(GtkWindow* parent, const std::string& title, const std::string& text,
                            MessageIcon icon) {
  // The text goes in as an argument to "%s", because GTK reads this parameter as a printf format
  // and a percent sign in the message would be taken for a conversion.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, TypeOf(icon), GTK_BUTTONS_OK,
                                             "%s", ToGtk(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), ToGtk(title).c_str());
  return dialog;
}

GtkWidget* NewYesNoDialog(GtkWindow* parent, const std::string& title, const std::string& text,
                          MessageIcon icon) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, TypeOf(icon),
                                             GTK_BUTTONS_YES_NO, "%s", ToGtk(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), ToGtk(title).c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  // The lookup can return null, hence the check. With both the focus and the default on Yes, Enter
  // answers yes.
  if (GtkWidget* yes = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES)) {
    gtk_widget_grab_focus(yes);
  }
  return dialog;
}

GtkWidget* NewInputDialog(GtkWindow* parent, const std::string& title, const std::string& prompt,
                          const std::string& default_text, GtkWidget** entry) {
  GtkWidget* dialog =
      gtk_dialog_new_with_buttons(ToGtk(title).c_str(), parent, GTK_DIALOG_MODAL, GTK_STOCK_CANCEL,
                                  GTK_RESPONSE_CANCEL, GTK_STOCK_OK, GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  GtkWidget* label = gtk_label_new(ToGtk(prompt).c_str());
  gtk_misc_set_alignment(GTK_MISC(label), 0.0f, 0.5f);
  GtkWidget* field = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(field), ToGtk(default_text).c_str());
  // Enter in the field confirms like the OK button.
  gtk_entry_set_activates_default(GTK_ENTRY(field), TRUE);
  gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 4);
  gtk_box_pack_start(GTK_BOX(area), field, FALSE, FALSE, 4);
  gtk_widget_show_all(area);
  gtk_widget_grab_focus(field);
  if (entry != nullptr) *entry = field;
  return dialog;
}

GtkWidget* NewChoiceDialog(GtkWindow* parent, const std::string& title, const std::string& text,
                           MessageIcon icon, const std::vector<std::string>& buttons) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, TypeOf(icon), GTK_BUTTONS_NONE, "%s",
                                             ToGtk(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), ToGtk(title).c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL);
  for (size_t i = 0; i < buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), ToGtk(buttons[i]).c_str(), static_cast<gint>(i));
  }
  if (!buttons.empty()) {
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    if (GtkWidget* first = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 0))
      gtk_widget_grab_focus(first);
  }
  return dialog;
}

GtkWidget* NewErrorReportDialog(const std::string& title, const std::string& report) {
  // The null format leaves the box's own text empty; the report goes into a separate label that
  // can have its own font and be selected for copying.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), ToGtk(title).c_str());
  // There is no main window to sit on: the box comes up in the middle of
  // the screen.
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  GtkWidget* label = gtk_label_new(ToGtk(report).c_str());
  gtk_widget_set_name(label, "quillon-error-report");
  gtk_misc_set_alignment(GTK_MISC(label), 0.0f, 0.0f);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  PangoFontDescription* font = pango_font_description_from_string(kErrorReportFont);
  gtk_widget_modify_font(label, font);
  // The label keeps its own copy of the font description, so this one can be freed at once.
  pango_font_description_free(font);
  gtk_box_pack_start(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), label,
                     FALSE, FALSE, 0);
  gtk_widget_show(label);
  return dialog;
}

void ShowGtkMessage(GtkWindow* parent, const std::string& title, const std::string& text,
                    MessageIcon icon) {
  GtkWidget* dialog = NewMessageDialog(parent, title, text, icon);
  Run(dialog);
  gtk_widget_destroy(dialog);
}

void ShowGtkErrorReport(const std::string& title, const std::string& report) {
  GtkWidget* dialog = NewErrorReportDialog(title, report);
  Run(dialog);
  gtk_widget_destroy(dialog);
}

std::string GtkDialogs::OpenFileRequester(const std::string& title, const std::string& default_file,
                                          const std::string& filters) {
  GtkWidget* dialog = NewFileRequesterDialog(parent_, title, default_file, filters);
  std::string path;
  // The path is copied out before the dialog, which holds the choice, is destroyed.
  if (Run(dialog) == GTK_RESPONSE_ACCEPT) path = ChosenPath(dialog);
  gtk_widget_destroy(dialog);
  return path;
}

std::string GtkDialogs::PathRequester(const std::string& title, const std::string& start) {
  GtkWidget* dialog = NewPathRequesterDialog(parent_, title, start);
  std::string path;
  if (Run(dialog) == GTK_RESPONSE_ACCEPT) path = ChosenPath(dialog);
  gtk_widget_destroy(dialog);
  // A chosen folder always ends in a slash: "/home/x" becomes "/home/x/" and "/" stays as it is. A
  // cancelled choice must stay empty, or it would turn into the root folder.
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

void GtkDialogs::MessageRequester(const std::string& title, const std::string& text, MessageIcon icon) {
  ShowGtkMessage(parent_, title, text, icon);
}

bool GtkDialogs::AskYesNo(const std::string& title, const std::string& text, MessageIcon icon) {
  GtkWidget* dialog = NewYesNoDialog(parent_, title, text, icon);
  // Closing the dialog without an answer counts as no.
  const bool yes = Run(dialog) == GTK_RESPONSE_YES;
  gtk_widget_destroy(dialog);
  return yes;
}

std::string GtkDialogs::InputRequester(const std::string& title, const std::string& prompt,
                                       const std::string& default_text) {
  GtkWidget* entry = nullptr;
  GtkWidget* dialog = NewInputDialog(parent_, title, prompt, default_text, &entry);
  std::string text;
  // The entry owns the returned text, so it is converted before the dialog is destroyed. An empty
  // result can mean an empty field or a closed dialog; the caller cannot tell them apart.
  if (Run(dialog) == GTK_RESPONSE_OK) text = Utf8ToIso885915(gtk_entry_get_text(GTK_ENTRY(entry)));
  gtk_widget_destroy(dialog);
  return text;
}

int GtkDialogs::AskChoice(const std::string& title, const std::string& text, MessageIcon icon,
                          const std::vector<std::string>& buttons) {
  GtkWidget* dialog = NewChoiceDialog(parent_, title, text, icon, buttons);
  const gint response = Run(dialog);
  gtk_widget_destroy(dialog);
  return response >= 0 && static_cast<size_t>(response) < buttons.size() ? response : -1;
}
