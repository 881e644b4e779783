// The main window over real GTK+ 2 widgets: window 86 and every widget of
// the widget table, placed at fixed pixel positions in their containers (at
// the default size the table's; when the user enlarges the window, laid out
// again by PlaceWidget), and the WindowModel the actions work on. Texts cross the GTK boundary as
// UTF-8; inside the program they are ISO-8859-15.
#ifndef QUILLON_GUI_GTK_WINDOW_H_
#define QUILLON_GUI_GTK_WINDOW_H_

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gui/widget_table.h"
#include "gui/window_model.h"

// Makes "Sans" at 7 points the font of every widget created afterwards.
void SetDefaultWidgetFont();

class GtkWindowModel : public WindowModel {
 public:
  GtkWindowModel() = default;
  ~GtkWindowModel() override;
  GtkWindowModel(const GtkWindowModel&) = delete;
  GtkWindowModel& operator=(const GtkWindowModel&) = delete;

  // Opens window 86 (titled text 1) and creates every widget of the table in
  // table order, with the texts of `text` (the language table). Not shown
  // yet. Returns false, creating nothing, when the window cannot be opened.
  bool Create(const std::function<std::string(int)>& text);
  // Shows the window, centred on the screen.
  void Show();

  // A user's action on button, check box or list `widget`. Changes the
  // program makes itself (SetState, SetSelected, list contents) are not
  // reported.
  void SetEventHandler(std::function<void(int widget)> handler) { on_event_ = std::move(handler); }
  // The user asks to close the window.
  void SetCloseHandler(std::function<void()> handler) { on_close_ = std::move(handler); }

  GtkWidget* Toplevel() const { return window_; }
  // The GTK widget of a number: the entry, label, button, combo box, text
  // view, notebook or frame itself (nullptr for an unknown number).
  GtkWidget* Widget(int number) const;
  // What is placed in the container: the label's event box, the log view's
  // scrolled window, otherwise the widget itself.
  GtkWidget* Placed(int number) const;
  // The fixed-position container of a tab page, or of the window (-1, 0).
  GtkWidget* Container(int tabset, int page) const;

  std::string GetText(int widget) override;
  void SetText(int widget, const std::string& text) override;
  int GetState(int widget) override;
  void SetState(int widget, int state) override;
  void SetEnabled(int widget, bool enabled) override;
  bool IsEnabled(int widget) override;
  void Focus(int widget) override;
  void SetColor(int widget, int32_t rgb) override;
  int32_t GetColor(int widget) override;
  void ClearItems(int widget) override;
  void AddItem(int widget, int position, const std::string& text) override;
  void SetItemText(int widget, int position, const std::string& text) override;
  int CountItems(int widget) override;
  std::string GetItemText(int widget, int position) override;
  int GetSelected(int widget) override;
  void SetSelected(int widget, int position) override;
  void ShowPage(int tabset, int page) override;
  int CurrentPage(int tabset) override;
  void SetTabCaption(int tabset, int page, const std::string& text) override;
  void ClearLog(int widget) override;
  void AppendLogLine(int widget, const std::string& line) override;
  void AppendLogLines(int widget, const std::vector<std::string>& lines) override;
  void SetFraction(int widget, double fraction) override;
  void SetToolTip(int widget, const std::string& text) override;

  // The tooltip of a widget ("" for none), for tests.
  std::string ToolTip(int widget) const;

 private:
  struct Record {
    const WidgetSpec* spec = nullptr;
    GtkWidget* widget = nullptr;
    GtkWidget* placed = nullptr;
    GtkListStore* store = nullptr;  // lists
    int32_t color = -1;             // labels: the background set, as 0xRRGGBB
    std::string focus_text;         // fields: the text when the field got the focus
  };

  Record* Find(int number);
  GtkWidget* MakeWidget(const WidgetSpec& spec, const std::string& text, Record& record);
  void AddTabPages(const WidgetSpec& spec, GtkWidget* notebook,
                   const std::function<std::string(int)>& text);
  void Report(int number);

  static void OnClicked(GtkWidget* widget, gpointer self);
  static void OnChanged(GtkWidget* widget, gpointer self);
  static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean OnFocusIn(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean OnFocusOut(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void OnActivate(GtkWidget* widget, gpointer self);
  static void OnContainerAllocated(GtkWidget* container, GtkAllocation* allocation, gpointer self);
  // A field's text was changed by the user: reported once per change.
  void ReportIfEdited(Record& record);
  // Places the widgets of container (tabset, page) for the window's size.
  void LayOut(GtkWidget* container);

  GtkWidget* window_ = nullptr;
  std::map<int, Record> records_;
  std::map<std::pair<int, int>, GtkWidget*> containers_;
  std::map<GtkWidget*, std::pair<int, int>> container_ids_;
  int quiet_ = 0;  // > 0 while the program itself changes a widget
  std::function<void(int)> on_event_;
  std::function<void()> on_close_;
};

#endif  // QUILLON_GUI_GTK_WINDOW_H_
