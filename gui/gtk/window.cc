#include "gui/gtk/window.h"

#include "preferences/text_convert.h"

namespace {

constexpr char kNumberKey[] = "quillon-widget-number";

// Keeps a counter raised for the lifetime of a program-made change.
class Quiet {
 public:
  // A counter rather than a flag, so that scopes may nest: reporting resumes only when the
  // outermost one has ended, on whichever return path.
  explicit Quiet(int& counter) : counter_(counter) { ++counter_; }
  ~Quiet() { --counter_; }

 private:
  int& counter_;
};

std::string ToGtk(const std::string& text) { return Iso885915ToUtf8(text); }
// GTK getters give a null pointer for a frame without a label, a progress bar without text or an
// empty list cell; all of these read as an empty string.
std::string FromGtk(const char* text) { return text == nullptr ? "" : Utf8ToIso885915(text); }

// The number is stored plus one because missing data reads back as a null pointer. Number 0 is
// stored as 1 and 20 as 21, while a widget that was never tagged comes out of TagOf as -1 instead
// of passing for number 0.
void Tag(GtkWidget* widget, int number) {
  g_object_set_data(G_OBJECT(widget), kNumberKey, GINT_TO_POINTER(number + 1));
}

int TagOf(GtkWidget* widget) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kNumberKey)) - 1;
}

}  // namespace

// The class match covers everything derived from GtkWidget, so one style reaches all kinds of
// widget in the table.
void SetDefaultWidgetFont() {
  gtk_rc_parse_string(
      "style \"quillon-default-font\" { font_name = \"Sans 7\" }\n"
      "class \"GtkWidget\" style \"quillon-default-font\"\n");
}

// Destroying the window takes its whole widget tree along, so the widget pointers in the records
// and containers need no release of their own. The list stores do: the combo box holds its own
// reference, and the one from creating the store belongs to the record.
GtkWindowModel::~GtkWindowModel() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
  for (auto& [number, record] : records_) {
    if (record.store != nullptr) g_object_unref(record.store);
  }
}

GtkWidget* GtkWindowModel::MakeWidget(const WidgetSpec& spec, const std::string& text, Record& r) {
  const std::string utf8 = ToGtk(text);
  switch (spec.kind) {
    case WidgetKind::kTabSet: {
      r.widget = gtk_notebook_new();
      gtk_notebook_set_scrollable(GTK_NOTEBOOK(r.widget), TRUE);
      break;
    }
    case WidgetKind::kFrame:
      r.widget = gtk_frame_new(utf8.c_str());
      gtk_frame_set_shadow_type(GTK_FRAME(r.widget), GTK_SHADOW_ETCHED_IN);
      break;
    case WidgetKind::kLabel: {
      r.widget = gtk_label_new(utf8.c_str());
      gtk_misc_set_alignment(GTK_MISC(r.widget), 0.0f, 0.5f);
      r.placed = gtk_event_box_new();
      // Transparent until a lamp colour is given, so that a frame behind
      // the label shows through.
      gtk_event_box_set_visible_window(GTK_EVENT_BOX(r.placed), FALSE);
      gtk_container_add(GTK_CONTAINER(r.placed), r.widget);
      // A lamp's mark sits in its middle.
      if (spec.number >= TxtStatePureBasic && spec.number <= TxtStateLibMaker) {
        gtk_misc_set_alignment(GTK_MISC(r.widget), 0.5f, 0.5f);
      }
      break;
    }
    case WidgetKind::kField:
    case WidgetKind::kReadOnlyField:
      r.widget = gtk_entry_new();
      gtk_entry_set_text(GTK_ENTRY(r.widget), utf8.c_str());
      if (spec.kind == WidgetKind::kReadOnlyField) {
        gtk_editable_set_editable(GTK_EDITABLE(r.widget), FALSE);
      } else {
        // A typed text counts once the user is done with it: on leaving
        // the field or on Enter.
        g_signal_connect(r.widget, "focus-in-event", G_CALLBACK(OnFocusIn), this);
        g_signal_connect(r.widget, "focus-out-event", G_CALLBACK(OnFocusOut), this);
        g_signal_connect(r.widget, "activate", G_CALLBACK(OnActivate), this);
      }
      break;
    case WidgetKind::kCheckBox:
      r.widget = gtk_check_button_new_with_label(utf8.c_str());
      g_signal_connect(r.widget, "toggled", G_CALLBACK(OnClicked), this);
      break;
    case WidgetKind::kButton:
      r.widget = gtk_button_new_with_label(utf8.c_str());
      g_signal_connect(r.widget, "clicked", G_CALLBACK(OnClicked), this);
      break;
    case WidgetKind::kList: {
      r.store = gtk_list_store_new(1, G_TYPE_STRING);
      r.widget = gtk_combo_box_new_with_model(GTK_TREE_MODEL(r.store));
      GtkCellRenderer* cell = gtk_cell_renderer_text_new();
      gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(r.widget), cell, TRUE);
      gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(r.widget), cell, "text", 0, nullptr);
      gtk_combo_box_set_active(GTK_COMBO_BOX(r.widget), -1);
      g_signal_connect(r.widget, "changed", G_CALLBACK(OnChanged), this);
      break;
    }
    case WidgetKind::kProgressBar:
      r.widget = gtk_progress_bar_new();
      // A long step's count stands at the end of the text: a text too long
      // for the bar loses letters in its middle, not the count.
      gtk_progress_bar_set_ellipsize(GTK_PROGRESS_BAR(r.widget), PANGO_ELLIPSIZE_MIDDLE);
      break;
    case WidgetKind::kLogView: {
      r.widget = gtk_text_view_new();
      gtk_text_view_set_editable(GTK_TEXT_VIEW(r.widget), FALSE);
      r.placed = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(r.placed), GTK_POLICY_AUTOMATIC,
                                     GTK_POLICY_AUTOMATIC);
      gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(r.placed), GTK_SHADOW_ETCHED_IN);
      gtk_container_add(GTK_CONTAINER(r.placed), r.widget);
      break;
    }
  }
  Tag(r.widget, spec.number);
  if (r.placed == nullptr) r.placed = r.widget;
  return r.placed;
}

void GtkWindowModel::AddTabPages(const WidgetSpec& spec, GtkWidget* notebook,
                                 const std::function<std::string(int)>& text) {
  for (const TabCaption& caption : TabCaptions()) {
    if (caption.tabset != spec.number) continue;
    GtkWidget* page = gtk_fixed_new();
    GtkWidget* label = gtk_label_new(ToGtk(text(caption.index)).c_str());
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), page, label);
    containers_[{spec.number, caption.page}] = page;
    container_ids_[page] = {spec.number, caption.page};
    g_signal_connect_after(page, "size-allocate", G_CALLBACK(OnContainerAllocated), this);
  }
}

bool GtkWindowModel::Create(const std::function<std::string(int)>& text) {
  if (window_ != nullptr) return true;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (window_ == nullptr) return false;
  Tag(window_, kMainWindow);
  gtk_window_set_title(GTK_WINDOW(window_), ToGtk(text(kWindowTitleText)).c_str());
  // The client area's size request is the smallest size: the table's.
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  GtkWidget* client = gtk_fixed_new();
  gtk_widget_set_size_request(client, kWindowWidth, kWindowHeight);
  gtk_container_add(GTK_CONTAINER(window_), client);
  containers_[{-1, 0}] = client;
  container_ids_[client] = {-1, 0};
  g_signal_connect_after(client, "size-allocate", G_CALLBACK(OnContainerAllocated), this);

  Quiet quiet(quiet_);
  for (const WidgetSpec& spec : WidgetTable()) {
    Record& r = records_[spec.number];
    r.spec = &spec;
    GtkWidget* placed = MakeWidget(spec, WidgetText(spec, text), r);
    gtk_widget_set_size_request(placed, spec.w, spec.h);
    gtk_fixed_put(GTK_FIXED(Container(spec.parent, spec.page)), placed, spec.x, spec.y);
    if (spec.kind == WidgetKind::kTabSet) AddTabPages(spec, r.widget, text);
  }
  // Everything inside is shown now, so that a page can be selected before
  // the window itself appears.
  gtk_widget_show_all(client);
  return true;
}

// Only the window itself is still hidden at this point, as Create has shown its content. Before
// Create this does nothing.
void GtkWindowModel::Show() {
  if (window_ != nullptr) gtk_widget_show(window_);
}

// Looks up without inserting, so that an unknown number leaves no empty record behind for the
// destructor and later lookups to meet.
GtkWindowModel::Record* GtkWindowModel::Find(int number) {
  auto it = records_.find(number);
  return it == records_.end() ? nullptr : &it->second;
}

// The main window is answered here too, so SetEnabled, IsEnabled and Focus accept its number as
// well.
GtkWidget* GtkWindowModel::Widget(int number) const {
  if (number == kMainWindow) return window_;
  auto it = records_.find(number);
  return it == records_.end() ? nullptr : it->second.widget;
}

GtkWidget* GtkWindowModel::Placed(int number) const {
  auto it = records_.find(number);
  return it == records_.end() ? nullptr : it->second.placed;
}

GtkWidget* GtkWindowModel::Container(int tabset, int page) const {
  auto it = containers_.find({tabset, page});
  return it == containers_.end() ? nullptr : it->second;
}

// The one gate for user events: a button, check box or list signal reaches the handler only while
// no Quiet is alive.
void GtkWindowModel::Report(int number) {
  if (quiet_ == 0 && on_event_) on_event_(number);
}

void GtkWindowModel::OnClicked(GtkWidget* widget, gpointer self) {
  static_cast<GtkWindowModel*>(self)->Report(TagOf(widget));
}

void GtkWindowModel::OnChanged(GtkWidget* widget, gpointer self) {
  static_cast<GtkWindowModel*>(self)->Report(TagOf(widget));
}

void GtkWindowModel::LayOut(GtkWidget* container) {
  auto id = container_ids_.find(container);
  GtkWidget* client = Container(-1, 0);
  if (id == container_ids_.end() || client == nullptr) return;
  GtkAllocation area;
  gtk_widget_get_allocation(client, &area);
  const int dx = area.width - kWindowWidth;
  const int dy = area.height - kWindowHeight;
  // The fixed container placed every child at its requested size; the
  // children are given their places for this size over that. Their requests
  // stay the table's, so the window can be made small again.
  GtkAllocation own;
  gtk_widget_get_allocation(container, &own);
  const int left = gtk_widget_get_has_window(container) ? 0 : own.x;
  const int top = gtk_widget_get_has_window(container) ? 0 : own.y;
  for (auto& [number, record] : records_) {
    const WidgetSpec& spec = *record.spec;
    if (spec.parent != id->second.first || spec.page != id->second.second) continue;
    const WidgetRect r = PlaceWidget(spec, dx, dy);
    GtkAllocation child = {left + r.x, top + r.y, r.w, r.h};
    gtk_widget_size_allocate(record.placed, &child);
  }
}

void GtkWindowModel::OnContainerAllocated(GtkWidget* container, GtkAllocation*, gpointer self) {
  static_cast<GtkWindowModel*>(self)->LayOut(container);
}

void GtkWindowModel::ReportIfEdited(Record& r) {
  const std::string text = FromGtk(gtk_entry_get_text(GTK_ENTRY(r.widget)));
  if (text == r.focus_text) return;
  r.focus_text = text;
  Report(r.spec->number);
}

gboolean GtkWindowModel::OnFocusIn(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* model = static_cast<GtkWindowModel*>(self);
  if (Record* r = model->Find(TagOf(widget))) r->focus_text = FromGtk(gtk_entry_get_text(GTK_ENTRY(widget)));
  return FALSE;
}

gboolean GtkWindowModel::OnFocusOut(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* model = static_cast<GtkWindowModel*>(self);
  if (Record* r = model->Find(TagOf(widget))) model->ReportIfEdited(*r);
  return FALSE;
}

void GtkWindowModel::OnActivate(GtkWidget* widget, gpointer self) {
  auto* model = static_cast<GtkWindowModel*>(self);
  if (Record* r = model->Find(TagOf(widget))) model->ReportIfEdited(*r);
}

// Returning TRUE keeps GTK from destroying the window by default, so window_ and the records stay
// valid whatever the handler decides.
gboolean GtkWindowModel::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* model = static_cast<GtkWindowModel*>(self);
  if (model->on_close_) model->on_close_();
  // Without a close handler the window stays; the handler ends the program.
  return TRUE;
}

std::string GtkWindowModel::GetText(int number) {
  if (number == kMainWindow) {
    return window_ != nullptr ? FromGtk(gtk_window_get_title(GTK_WINDOW(window_))) : "";
  }
  Record* r = Find(number);
  if (r == nullptr) return "";
  switch (r->spec->kind) {
    case WidgetKind::kFrame:
      return FromGtk(gtk_frame_get_label(GTK_FRAME(r->widget)));
    case WidgetKind::kLabel:
      return FromGtk(gtk_label_get_text(GTK_LABEL(r->widget)));
    case WidgetKind::kField:
    case WidgetKind::kReadOnlyField:
      return FromGtk(gtk_entry_get_text(GTK_ENTRY(r->widget)));
    case WidgetKind::kCheckBox:
    case WidgetKind::kButton:
      return FromGtk(gtk_button_get_label(GTK_BUTTON(r->widget)));
    case WidgetKind::kList:
      // A list's text is that of its selected row. With nothing selected the position is -1, for
      // which GetItemText returns an empty string.
      return GetItemText(number, GetSelected(number));
    case WidgetKind::kLogView: {
      GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(r->widget));
      GtkTextIter start, end;
      gtk_text_buffer_get_bounds(buffer, &start, &end);
      // Unlike the getters above, this one hands over a newly allocated string, which has to be
      // freed after the conversion.
      gchar* all = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
      std::string text = FromGtk(all);
      g_free(all);
      return text;
    }
    case WidgetKind::kProgressBar:
      return FromGtk(gtk_progress_bar_get_text(GTK_PROGRESS_BAR(r->widget)));
    case WidgetKind::kTabSet:
      break;
  }
  return "";
}

void GtkWindowModel::SetText(int number, const std::string& text) {
  const std::string utf8 = ToGtk(text);
  if (number == kMainWindow) {
    if (window_ != nullptr) gtk_window_set_title(GTK_WINDOW(window_), utf8.c_str());
    return;
  }
  Record* r = Find(number);
  if (r == nullptr) return;
  Quiet quiet(quiet_);
  switch (r->spec->kind) {
    case WidgetKind::kFrame:
      gtk_frame_set_label(GTK_FRAME(r->widget), utf8.c_str());
      break;
    case WidgetKind::kLabel:
      gtk_label_set_text(GTK_LABEL(r->widget), utf8.c_str());
      break;
    case WidgetKind::kField:
    case WidgetKind::kReadOnlyField:
      gtk_entry_set_text(GTK_ENTRY(r->widget), utf8.c_str());
      // The program's text is no edit of the user's.
      r->focus_text = text;
      break;
    case WidgetKind::kCheckBox:
    case WidgetKind::kButton:
      gtk_button_set_label(GTK_BUTTON(r->widget), utf8.c_str());
      break;
    case WidgetKind::kLogView:
      gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(r->widget)), utf8.c_str(), -1);
      break;
    case WidgetKind::kProgressBar:
      gtk_progress_bar_set_text(GTK_PROGRESS_BAR(r->widget), text.empty() ? nullptr : utf8.c_str());
      // The whole text, where the bar shows only part of it.
      gtk_widget_set_tooltip_text(r->widget, text.empty() ? nullptr : utf8.c_str());
      break;
    case WidgetKind::kList:
    case WidgetKind::kTabSet:
      break;
  }
}

int GtkWindowModel::GetState(int number) {
  Record* r = Find(number);
  if (r == nullptr || r->spec->kind != WidgetKind::kCheckBox) return 0;
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(r->widget)) ? 1 : 0;
}

void GtkWindowModel::SetState(int number, int state) {
  Record* r = Find(number);
  if (r == nullptr || r->spec->kind != WidgetKind::kCheckBox) return;
  Quiet quiet(quiet_);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(r->widget), state != 0);
}

void GtkWindowModel::SetEnabled(int number, bool enabled) {
  if (GtkWidget* w = Widget(number)) gtk_widget_set_sensitive(w, enabled);
}

bool GtkWindowModel::IsEnabled(int number) {
  // Reads the widget's own flag only, so a widget inside a disabled parent still counts as
  // enabled.
  GtkWidget* w = Widget(number);
  return w != nullptr && gtk_widget_get_sensitive(w);
}

void GtkWindowModel::Focus(int number) {
  if (GtkWidget* w = Widget(number)) gtk_widget_grab_focus(w);
}

// Colours the box behind a label; a negative value takes the colour away again. The value is kept
// in the record because GetColor answers from there, not from the GTK style.
void GtkWindowModel::SetColor(int number, int32_t rgb) {
  Record* r = Find(number);
  if (r == nullptr || r->spec->kind != WidgetKind::kLabel) return;
  r->color = rgb;
  GtkEventBox* box = GTK_EVENT_BOX(r->placed);
  if (rgb < 0) {
    gtk_event_box_set_visible_window(box, FALSE);
    gtk_widget_modify_bg(r->placed, GTK_STATE_NORMAL, nullptr);
    return;
  }
  GdkColor color;
  color.pixel = 0;
  // 8-bit channels to GDK's 16-bit ones: 0xFF becomes 0xFFFF.
  color.red = static_cast<guint16>(((rgb >> 16) & 0xFF) * 257);
  // Multiplying by 257 repeats the byte: 0x80 becomes 0x8080, so an rgb of 0xFF8000 gives red
  // 0xFFFF, green 0x8080 and blue 0.
  color.green = static_cast<guint16>(((rgb >> 8) & 0xFF) * 257);
  color.blue = static_cast<guint16>((rgb & 0xFF) * 257);
  // The box needs a visible window before a background can appear at all.
  gtk_event_box_set_visible_window(box, TRUE);
  gtk_widget_modify_bg(r->placed, GTK_STATE_NORMAL, &color);
}

int32_t GtkWindowModel::GetColor(int number) {
  Record* r = Find(number);
  // -1 means either an unknown number or a widget that was never coloured.
  return r == nullptr ? -1 : r->color;
}

void GtkWindowModel::ClearItems(int number) {
  Record* r = Find(number);
  if (r == nullptr || r->store == nullptr) return;
  // Dropping the selection can emit "changed", so the Quiet has to be in place before it.
  Quiet quiet(quiet_);
  gtk_combo_box_set_active(GTK_COMBO_BOX(r->widget), -1);
  gtk_list_store_clear(r->store);
}

void GtkWindowModel::AddItem(int number, int position, const std::string& text) {
  Record* r = Find(number);
  if (r == nullptr || r->store == nullptr) return;
  Quiet quiet(quiet_);
  const int count = CountItems(number);
  GtkTreeIter iter;
  // A negative position or one past the last row appends. With rows X and Y, position 1 puts the
  // new row between them, while -1, 2 or 5 puts it at the end.
  if (position < 0 || position >= count) {
    gtk_list_store_append(r->store, &iter);
  } else {
    gtk_list_store_insert(r->store, &iter, position);
  }
  // The store copies the string, so the temporary from ToGtk may go at the end of the statement.
  // The -1 ends the list of column and value pairs.
  gtk_list_store_set(r->store, &iter, 0, ToGtk(text).c_str(), -1);
}

void GtkWindowModel::SetItemText(int number, int position, const std::string& text) {
  Record* r = Find(number);
  if (r == nullptr || r->store == nullptr) return;
  GtkTreeIter iter;
  // The negative check comes first; a position past the end makes the lookup itself fail, and then
  // no row is touched.
  if (position < 0 ||
      !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(r->store), &iter, nullptr, position)) {
    return;
  }
  Quiet quiet(quiet_);
  gtk_list_store_set(r->store, &iter, 0, ToGtk(text).c_str(), -1);
}

int GtkWindowModel::CountItems(int number) {
  Record* r = Find(number);
  if (r == nullptr || r->store == nullptr) return 0;
  return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(r->store), nullptr);
}

std::string GtkWindowModel::GetItemText(int number, int position) {
  Record* r = Find(number);
  if (r == nullptr || r->store == nullptr || position < 0) return "";
  GtkTreeIter iter;
  if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(r->store), &iter, nullptr, position)) return "";
  gchar* value = nullptr;
  // For a string column this returns a copy owned by the caller, hence the g_free below.
  gtk_tree_model_get(GTK_TREE_MODEL(r->store), &iter, 0, &value, -1);
  std::string text = FromGtk(value);
  g_free(value);
  return text;
}

int GtkWindowModel::GetSelected(int number) {
  Record* r = Find(number);
  if (r == nullptr || r->store == nullptr) return -1;
  return gtk_combo_box_get_active(GTK_COMBO_BOX(r->widget));
}

void GtkWindowModel::SetSelected(int number, int position) {
  Record* r = Find(number);
  if (r == nullptr || r->store == nullptr) return;
  Quiet quiet(quiet_);
  // A position past the end clears the selection instead of being handed to GTK: with 3 rows, 2
  // selects the last one and 3 becomes -1.
  gtk_combo_box_set_active(GTK_COMBO_BOX(r->widget), position < CountItems(number) ? position : -1);
}

// No Quiet is needed, as no handler is connected to the notebook's signals.
void GtkWindowModel::ShowPage(int tabset, int page) {
  if (GtkWidget* w = Widget(tabset)) {
    if (GTK_IS_NOTEBOOK(w)) gtk_notebook_set_current_page(GTK_NOTEBOOK(w), page);
  }
}

int GtkWindowModel::CurrentPage(int tabset) {
  GtkWidget* w = Widget(tabset);
  // Anything that is not a notebook reports page 0, so the result alone does not prove that the
  // tab set exists.
  return w != nullptr && GTK_IS_NOTEBOOK(w) ? gtk_notebook_get_current_page(GTK_NOTEBOOK(w)) : 0;
}

void GtkWindowModel::SetTabCaption(int tabset, int page, const std::string& text) {
  GtkWidget* w = Widget(tabset);
  GtkWidget* child = Container(tabset, page);
  if (w == nullptr || child == nullptr || !GTK_IS_NOTEBOOK(w)) return;
  // The tab is addressed by its page widget, so this follows the page number from the caption
  // table rather than the notebook position.
  gtk_notebook_set_tab_label_text(GTK_NOTEBOOK(w), child, ToGtk(text).c_str());
}

void GtkWindowModel::ClearLog(int number) {
  Record* r = Find(number);
  if (r == nullptr || r->spec->kind != WidgetKind::kLogView) return;
  // Only the text goes; the end mark stays in the buffer and is moved again by the next
  // AppendLogLines.
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(r->widget)), "", 0);
}

void GtkWindowModel::AppendLogLine(int number, const std::string& line) {
  AppendLogLines(number, {line});
}

void GtkWindowModel::AppendLogLines(int number, const std::vector<std::string>& lines) {
  Record* r = Find(number);
  if (r == nullptr || r->spec->kind != WidgetKind::kLogView || lines.empty()) return;
  // One insertion for the lot: a build writes thousands of lines.
  std::string utf8;
  // Each line gets its own newline, so the log ends with one: the lines a and b add four bytes.
  for (const std::string& line : lines) utf8 += ToGtk(line) + "\n";
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(r->widget));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_insert(buffer, &end, utf8.c_str(), static_cast<gint>(utf8.size()));
  // The view follows the build: its last line is shown.
  gtk_text_buffer_get_end_iter(buffer, &end);
  // The mark is created once per buffer and reused afterwards. Scrolling goes to a mark rather
  // than an iterator because a mark survives buffer changes, so the view can finish scrolling
  // after it has measured the new lines.
  GtkTextMark* mark = gtk_text_buffer_get_mark(buffer, "quillon-end");
  if (mark == nullptr) {
    mark = gtk_text_buffer_create_mark(buffer, "quillon-end", &end, FALSE);
  } else {
    gtk_text_buffer_move_mark(buffer, mark, &end);
  }
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(r->widget), mark);
}

void GtkWindowModel::SetFraction(int number, double fraction) {
  Record* r = Find(number);
  if (r == nullptr || r->spec->kind != WidgetKind::kProgressBar) return;
  // Clamped to the range GTK accepts: -0.5 shows as empty and 1.2 as full. The text on the bar is
  // separate and stays as it is.
  if (fraction < 0.0) fraction = 0.0;
  if (fraction > 1.0) fraction = 1.0;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(r->widget), fraction);
}

void GtkWindowModel::SetToolTip(int number, const std::string& text) {
  Record* r = Find(number);
  if (r == nullptr) return;
  gtk_widget_set_tooltip_text(r->placed, text.empty() ? nullptr : ToGtk(text).c_str());
}

std::string GtkWindowModel::ToolTip(int number) const {
  auto it = records_.find(number);
  if (it == records_.end()) return "";
  gchar* text = gtk_widget_get_tooltip_text(it->second.placed);
  std::string result = FromGtk(text);
  g_free(text);
  return result;
}
