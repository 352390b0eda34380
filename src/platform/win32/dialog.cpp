/*
 * Runs modal dialogs from templates registered under integer ids, drawn with GTK. DialogBoxParamA
 * copies a template, builds a hidden window whose items sit at fixed pixel spots scaled from
 * dialog units, sends WM_INITDIALOG, then turns the GTK main loop until EndDialog marks the dialog
 * ended. Dialog and item handles are the addresses of dialog_t and dialog_control_t objects, found
 * through the live list, so they only resolve while DialogBoxParamA runs. Keys, the close box and
 * termination requests become WM_COMMAND clicks to the procedure, while changes made through
 * SendDlgItemMessageA raise quiet so they send none back. Only the template map is taken under the
 * mutex.
 */
#include "platform/win32/dialog.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/win32/window_messages.h"
#include "platform/win32/debugger.h"
#include "platform/win32/termination_requests.h"

namespace win32 {
namespace {

// The three kinds of template item that get a widget; items of any other class are left out of the
// dialog.
enum class control_kind_t { push_button, check_box, combo_box };

struct dialog_t;

// One dialog item; its address is the HWND handed out for it. items is created only for combo
// boxes and released when DialogBoxParamA ends.
struct dialog_control_t {
  dialog_t* dialog = nullptr;
  int id = 0;
  control_kind_t kind = control_kind_t::push_button;
  bool default_button = false;
  bool tab_stop = false;
  GtkWidget* widget = nullptr;
  GtkListStore* items = nullptr;  // combo boxes: text and item data per entry
};

// One running dialog; its address is its HWND. ended and result are set by EndDialog and end the
// loop in DialogBoxParamA; x, y and the client size are what SetWindowPos last gave, or the
// template size.
struct dialog_t {
  DLGPROC procedure = nullptr;
  GtkWidget* window = nullptr;
  std::vector<std::unique_ptr<dialog_control_t>> controls;
  int client_width = 0;
  int client_height = 0;
  int x = 0;
  int y = 0;
  bool ended = false;
  INT_PTR result = 0;
  // Changes made through messages are not the user's: they send no notifications.
  int quiet = 0;
};

// Columns of the list store made in make_control: the shown string and a 64-bit item data value.
enum item_column_t { column_text = 0, column_data = 1 };

// Shared by every dialog. templates is filled by registrars and copied by DialogBoxParamA under
// mutex; live holds the dialogs currently running; gtk_tried and gtk_ready keep GTK from being set
// up more than once.
struct dialog_state_t {
  std::mutex mutex;
  std::map<int, dialog_template_t> templates;
  std::vector<dialog_t*> live;
  bool gtk_tried = false;
  bool gtk_ready = false;
};

// A function-local static, built on first use, so registrars that run during static initialization
// still find it constructed.
dialog_state_t& state() {
  static dialog_state_t instance;
  return instance;
}

HWND to_hwnd(dialog_t* dialog) { return reinterpret_cast<HWND>(dialog); }
HWND to_hwnd(dialog_control_t* control) { return reinterpret_cast<HWND>(control); }

// A handle that is not a live dialog, such as one for an SDL window, gives null; window.cpp relies
// on this to fall through.
dialog_t* find_dialog(HWND hwnd) {
  for (dialog_t* dialog : state().live)
    if (to_hwnd(dialog) == hwnd) return dialog;
  return nullptr;
}

// A null dialog gives null, so item lookups on an unknown handle fail quietly.
dialog_control_t* find_control(dialog_t* dialog, int id) {
  if (!dialog) return nullptr;
  for (const auto& control : dialog->controls)
    if (control->id == id) return control.get();
  return nullptr;
}

// Only the first call tries; a failure is remembered, so every later dialog answers -1 without
// trying again.
bool ensure_gtk() {
  dialog_state_t& s = state();
  if (!s.gtk_tried) {
    s.gtk_tried = true;
    // Without an accessibility bus GTK would wait for one and warn.
    g_setenv("NO_AT_BRIDGE", "1", FALSE);
    // The process keeps the C locale: number texts are read and written in it everywhere.
    gtk_disable_setlocale();
    s.gtk_ready = gtk_init_check(nullptr, nullptr);
    if (!s.gtk_ready) PLATFORM_LOG_WRN("No display for dialogs");
  }
  return s.gtk_ready;
}

// Average character width of the alphabet and the font height, in pixels, as dialog base units.
dialog_units_t measure_units(const dialog_template_t& dialog) {
  dialog_units_t units;
  PangoFontMap* font_map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(font_map);
  // A fixed 96 dpi makes a point size give the same pixel size whatever the screen reports.
  pango_cairo_context_set_resolution(context, 96.0);
  // The template's face with Sans as a second family, at the template's size; an empty face means
  // Sans alone.
  std::string description = (dialog.font.empty() ? std::string("Sans") : dialog.font) + ", Sans " +
                            std::to_string(dialog.point_size);
  PangoFontDescription* font = pango_font_description_from_string(description.c_str());
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, font);
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  pango_layout_set_text(layout, alphabet, -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  // On a failed measurement units keeps its defaults.
  if (width > 0 && height > 0) {
    // The alphabet has 52 letters, so width / 26 is twice the average width and the halving rounds
    // to nearest: width 338 gives 13, then (13 + 1) / 2 = 7, the rounded 6.5.
    units.base_x = (width / 26 + 1) / 2;
    units.base_y = height;
  }
  g_object_unref(layout);
  pango_font_description_free(font);
  g_object_unref(context);
  return units;
}

// Installed once for the default screen, so the font and size of the first dialog shown hold for
// all later ones.
void install_style(const dialog_template_t& dialog) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Compact widgets, so that items keep to their dialog-unit rectangles as on the desktop the
  // templates were laid out for.
  std::string font = dialog.font.empty() ? std::string("Sans") : dialog.font;
  std::string css = "* { font-family: \"" + font + "\", Sans; font-size: " + std::to_string(dialog.point_size) +
                    "pt; }\n"
                    "button { padding: 0 4px; min-height: 0; min-width: 0; }\n"
                    "combobox button { padding: 0 4px; min-height: 0; }\n"
                    "checkbutton { padding: 0; min-height: 0; }\n"
                    "check { min-width: 10px; min-height: 10px; margin: 0 4px 0 0; }\n";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen keeps its own reference to the provider, so this one can be dropped.
  g_object_unref(provider);
}

// Sends WM_COMMAND with the item's handle as lParam. Nothing is sent once the dialog has ended, so
// clicks after EndDialog but before the loop notices are dropped.
void send_command(dialog_control_t* control, WORD id, WORD notification) {
  dialog_t* dialog = control ? control->dialog : nullptr;
  if (!dialog || dialog->ended) return;
  dialog->procedure(to_hwnd(dialog), WM_COMMAND, MAKEWPARAM(id, notification),
                    reinterpret_cast<LPARAM>(to_hwnd(control)));
}

// Setting a check box from code can raise clicked too; quiet is raised for those changes so the
// procedure is not told of them.
void on_clicked(GtkButton*, gpointer data) {
  auto* control = static_cast<dialog_control_t*>(data);
  if (control->dialog->quiet) return;
  send_command(control, static_cast<WORD>(control->id), BN_CLICKED);
}

// The item the template marked BS_DEFPUSHBUTTON, else the item with id IDOK, else null.
dialog_control_t* default_button(dialog_t* dialog) {
  for (const auto& control : dialog->controls)
    if (control->default_button) return control.get();
  return find_control(dialog, IDOK);
}

// The command a key press stands for, as the dialog manager maps keys to buttons.
void press_button(dialog_t* dialog, int id) {
  // The item may not exist; the command is still sent with a null lParam, so Escape sends IDCANCEL
  // even without a Cancel button.
  dialog_control_t* control = find_control(dialog, id);
  if (dialog->ended) return;
  dialog->procedure(to_hwnd(dialog), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                    reinterpret_cast<LPARAM>(control ? to_hwnd(control) : nullptr));
}

// Tab moves through the tab stops in template order, as the dialog manager does; GTK would order
// them by position.
void move_focus(dialog_t* dialog, GtkWidget* focus, bool forward) {
  // Hidden tab stops are skipped.
  std::vector<dialog_control_t*> stops;
  for (const auto& control : dialog->controls)
    if (control->tab_stop && gtk_widget_get_visible(control->widget)) stops.push_back(control.get());
  if (stops.empty()) return;
  // A combo box takes the focus with a button of its own inside.
  auto current = std::find_if(stops.begin(), stops.end(), [&](dialog_control_t* c) {
    return focus && (c->widget == focus || gtk_widget_is_ancestor(focus, c->widget));
  });
  // With no focus inside a stop, either direction goes to the first stop. Otherwise it wraps: with
  // 3 stops, backward from index 0 gives (0 + 3 - 1) % 3 = 2, the last.
  size_t next = 0;
  if (current != stops.end()) {
    const size_t at = static_cast<size_t>(current - stops.begin());
    next = forward ? (at + 1) % stops.size() : (at + stops.size() - 1) % stops.size();
  }
  gtk_widget_grab_focus(stops[next]->widget);
}

gboolean on_key_press(GtkWidget* window, GdkEventKey* event, gpointer data) {
  auto* dialog = static_cast<dialog_t*>(data);
  // Keys handled here answer TRUE so GTK's own handling of them does not run.
  switch (event->keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab:
      // Backward for ISO_Left_Tab or with Shift held, forward otherwise.
      move_focus(dialog, gtk_window_get_focus(GTK_WINDOW(window)),
                 event->keyval != GDK_KEY_ISO_Left_Tab && !(event->state & GDK_SHIFT_MASK));
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: {
      GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
      // Enter on a focused push button presses that button; on a check box, combo box or nothing
      // it presses the default button.
      for (const auto& control : dialog->controls) {
        if (control->widget == focus && control->kind == control_kind_t::push_button) {
          press_button(dialog, control->id);
          return TRUE;
        }
      }
      dialog_control_t* fallback = default_button(dialog);
      // With no default button IDOK is still sent.
      press_button(dialog, fallback ? fallback->id : IDOK);
      return TRUE;
    }
    case GDK_KEY_Escape:
      press_button(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

// TRUE keeps GTK from destroying the window; the procedure decides what IDCANCEL does.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  press_button(static_cast<dialog_t*>(data), IDCANCEL);
  return TRUE;
}

// Polled every 100 ms while a dialog runs. Taking the request clears it, so one request cancels
// one dialog; the source stays in place until DialogBoxParamA removes it.
gboolean cancel_on_termination(gpointer data) {
  if (take_termination_request()) press_button(static_cast<dialog_t*>(data), IDCANCEL);
  return G_SOURCE_CONTINUE;
}

// Returns null for an unsupported class, which build then skips. Combo boxes get no click hook, so
// changing their selection sends nothing.
std::unique_ptr<dialog_control_t> make_control(dialog_t* dialog, const dialog_item_template_t& item) {
  auto control = std::make_unique<dialog_control_t>();
  control->dialog = dialog;
  control->id = item.id;
  control->tab_stop = (item.style & WS_TABSTOP) != 0;
  if (item.class_name == "COMBOBOX") {
    control->kind = control_kind_t::combo_box;
    control->items = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_INT64);
    control->widget = gtk_combo_box_new_with_model(GTK_TREE_MODEL(control->items));
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(control->widget), text, TRUE);
    gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(control->widget), text, "text", column_text);
  } else if (item.class_name == "BUTTON" && (item.style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
    control->kind = control_kind_t::check_box;
    control->widget = gtk_check_button_new_with_label(item.text.c_str());
    g_signal_connect(control->widget, "clicked", G_CALLBACK(on_clicked), control.get());
  } else if (item.class_name == "BUTTON") {
    control->kind = control_kind_t::push_button;
    control->default_button = (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    control->widget = gtk_button_new_with_label(item.text.c_str());
    g_signal_connect(control->widget, "clicked", G_CALLBACK(on_clicked), control.get());
  } else {
    PLATFORM_LOG_WRN("Dialog item class %s is not supported", item.class_name.c_str());
    return nullptr;
  }
  // Items without WS_TABSTOP cannot take focus, neither from the keyboard nor from a click.
  gtk_widget_set_can_focus(control->widget, control->tab_stop);
  return control;
}

// Builds the window and its items, hidden.
void build(dialog_t* dialog, const dialog_template_t& source) {
  // The style goes first because widgets take their sizes from it.
  install_style(source);
  dialog_units_t units = measure_units(source);
  dialog->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(dialog->window);
  gtk_window_set_title(window, source.caption.c_str());
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  GtkWidget* fixed = gtk_fixed_new();
  // The fixed container is given the client size in pixels, which sets the window's size.
  gtk_widget_set_size_request(fixed, units.to_x(source.cx), units.to_y(source.cy));
  gtk_container_add(GTK_CONTAINER(dialog->window), fixed);
  for (const dialog_item_template_t& item : source.items) {
    auto control = make_control(dialog, item);
    if (!control) continue;
    // A drop-down combo box's height includes its list; the closed box takes its natural height.
    int height = control->kind == control_kind_t::combo_box ? -1 : units.to_y(item.cy);
    gtk_widget_set_size_request(control->widget, units.to_x(item.cx), height);
    // Items are placed at their template position scaled by the measured units.
    gtk_fixed_put(GTK_FIXED(fixed), control->widget, units.to_x(item.x), units.to_y(item.y));
    if (control->default_button) {
      gtk_widget_set_can_default(control->widget, TRUE);
      gtk_window_set_default(window, control->widget);
    }
    // Keeps gtk_widget_show_all in DialogBoxParamA from showing items the template left hidden.
    if (!(item.style & WS_VISIBLE)) gtk_widget_set_no_show_all(control->widget, TRUE);
    dialog->controls.push_back(std::move(control));
  }
  // The handlers receive the dialog pointer; the window is destroyed before the dialog is freed,
  // so it stays valid for them.
  g_signal_connect(dialog->window, "key-press-event", G_CALLBACK(on_key_press), dialog);
  g_signal_connect(dialog->window, "delete-event", G_CALLBACK(on_delete), dialog);
  dialog->client_width = units.to_x(source.cx);
  dialog->client_height = units.to_y(source.cy);
}

// Runs pending events without blocking, so the destroyed window's events are handled before
// DialogBoxParamA returns.
void drain_gtk_events() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// iter is filled only when valid_index is true, and only those paths read it.
LRESULT combo_message(dialog_control_t* control, UINT message, WPARAM wparam, LPARAM lparam) {
  GtkTreeModel* model = GTK_TREE_MODEL(control->items);
  GtkComboBox* combo = GTK_COMBO_BOX(control->widget);
  const int count = gtk_tree_model_iter_n_children(model, nullptr);
  // Read through intptr_t so a wParam of -1 comes out as index -1.
  const int index = static_cast<int>(static_cast<intptr_t>(wparam));
  GtkTreeIter iter;
  const bool valid_index =
      index >= 0 && index < count && gtk_tree_model_iter_nth_child(model, &iter, nullptr, index);
  switch (message) {
    case CB_GETCOUNT:
      return count;
    case CB_RESETCONTENT:
      gtk_list_store_clear(control->items);
      return 0;
    case CB_INSERTSTRING: {
      // -1 appends; a position past the end is refused.
      if (index < -1 || index > count) return CB_ERR;
      const int at = index == -1 ? count : index;
      const char* text = reinterpret_cast<const char*>(lparam);
      gtk_list_store_insert_with_values(control->items, nullptr, at, column_text, text ? text : "",
                                        column_data, gint64{0}, -1);
      return at;
    }
    case CB_SETITEMDATA:
      if (!valid_index) return CB_ERR;
      gtk_list_store_set(control->items, &iter, column_data, static_cast<gint64>(lparam), -1);
      return 0;
    case CB_GETITEMDATA: {
      if (!valid_index) return CB_ERR;
      gint64 data = 0;
      gtk_tree_model_get(model, &iter, column_data, &data, -1);
      return static_cast<LRESULT>(data);
    }
    case CB_SETCURSEL:
      // -1 clears the selection and, as on the desktop, also answers CB_ERR.
      if (index == -1) {
        gtk_combo_box_set_active(combo, -1);
        return CB_ERR;
      }
      if (!valid_index) return CB_ERR;
      gtk_combo_box_set_active(combo, index);
      return index;
    case CB_GETCURSEL: {
      const int active = gtk_combo_box_get_active(combo);
      return active < 0 ? CB_ERR : active;
    }
    // Other messages do nothing and answer 0.
    default:
      return 0;
  }
}

// Non-check-box items answer 0 to everything. BM_SETCHECK checks only for BST_CHECKED; any other
// value unchecks.
LRESULT button_message(dialog_control_t* control, UINT message, WPARAM wparam) {
  if (control->kind != control_kind_t::check_box) return 0;
  GtkToggleButton* toggle = GTK_TOGGLE_BUTTON(control->widget);
  switch (message) {
    case BM_GETCHECK:
      return gtk_toggle_button_get_active(toggle) ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
      gtk_toggle_button_set_active(toggle, wparam == BST_CHECKED);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// Registering an id again replaces the earlier template.
dialog_template_registrar_t::dialog_template_registrar_t(int id, dialog_template_t dialog) {
  std::lock_guard lock(state().mutex);
  state().templates[id] = std::move(dialog);
}

// Answers from the stored size, not from what GTK gave the window.
bool dialog_client_rect(HWND hwnd, RECT* rect) {
  dialog_t* dialog = find_dialog(hwnd);
  if (!dialog || !rect) return false;
  *rect = {0, 0, dialog->client_width, dialog->client_height};
  return true;
}

// The stored position plus the client size, with no frame added; the position stays 0,0 until
// SetWindowPos moves the dialog.
bool dialog_window_rect(HWND hwnd, RECT* rect) {
  dialog_t* dialog = find_dialog(hwnd);
  if (!dialog || !rect) return false;
  *rect = {dialog->x, dialog->y, dialog->x + dialog->client_width, dialog->y + dialog->client_height};
  return true;
}

bool dialog_set_window_pos(HWND hwnd, int x, int y, int cx, int cy, UINT flags) {
  dialog_t* dialog = find_dialog(hwnd);
  if (!dialog) return false;
  if (!(flags & SWP_NOMOVE)) {
    dialog->x = x;
    dialog->y = y;
    gtk_window_move(GTK_WINDOW(dialog->window), x, y);
  }
  if (!(flags & SWP_NOSIZE)) {
    // Sizes under 1 become 1; the stored size is what was asked for, whatever size GTK then gives.
    dialog->client_width = std::max(cx, 1);
    dialog->client_height = std::max(cy, 1);
    gtk_window_resize(GTK_WINDOW(dialog->window), dialog->client_width, dialog->client_height);
  }
  return true;
}

}  // namespace win32

// Answers -1 for a null procedure, a string name, an unknown id or no display. The template is
// copied under the lock so registration can go on while the dialog runs.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure, LPARAM param) {
  if (!procedure || !IS_INTRESOURCE(name)) return -1;
  win32::dialog_template_t source;
  {
    auto& s = win32::state();
    std::lock_guard lock(s.mutex);
    auto found = s.templates.find(static_cast<int>(reinterpret_cast<uintptr_t>(name)));
    if (found == s.templates.end()) return -1;
    source = found->second;
  }
  if (!win32::ensure_gtk()) return -1;

  auto dialog = std::make_unique<win32::dialog_t>();
  dialog->procedure = procedure;
  win32::build(dialog.get(), source);
  // Listed before WM_INITDIALOG so the procedure's calls with this handle find the dialog.
  win32::state().live.push_back(dialog.get());
  const HWND hwnd = win32::to_hwnd(dialog.get());

  // The first tab stop in template order, visible or not, goes to WM_INITDIALOG as wParam; a
  // nonzero answer gives it the focus.
  win32::dialog_control_t* first_stop = nullptr;
  for (const auto& control : dialog->controls) {
    if (control->tab_stop) {
      first_stop = control.get();
      break;
    }
  }
  const HWND focus = first_stop ? win32::to_hwnd(first_stop) : nullptr;
  const INT_PTR focus_default = procedure(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);
  // EndDialog called during WM_INITDIALOG skips showing the window and the loop; WM_DESTROY is
  // still sent.
  if (!dialog->ended) {
    gtk_widget_show_all(dialog->window);
    if (focus_default && first_stop) gtk_widget_grab_focus(first_stop->widget);
    gtk_window_present(GTK_WINDOW(dialog->window));
    // A request to end the program closes the dialog as its close box does. The signal that
    // brings one need not wake this loop, so the loop looks for it now and then.
    const guint termination_watch = g_timeout_add(100, win32::cancel_on_termination, dialog.get());
    while (!dialog->ended) gtk_main_iteration_do(TRUE);
    g_source_remove(termination_watch);
  }
  // Sent while the dialog is still live, so the procedure can still read its items.
  procedure(hwnd, WM_DESTROY, 0, 0);

  auto& live = win32::state().live;
  // Taken out of live first, so the handles stop resolving before the window goes.
  live.erase(std::remove(live.begin(), live.end(), dialog.get()), live.end());
  gtk_widget_destroy(dialog->window);
  // Releases the list stores each combo box item created.
  for (const auto& control : dialog->controls)
    if (control->items) g_object_unref(control->items);
  win32::drain_gtk_events();
  // The value given to EndDialog, or 0 if none; the dialog object is freed on return.
  return dialog->result;
}

// Only marks the dialog; the loop ends after the event being handled. A second call replaces the
// result.
BOOL EndDialog(HWND hwnd, INT_PTR result) {
  win32::dialog_t* dialog = win32::find_dialog(hwnd);
  if (!dialog) return FALSE;
  dialog->ended = true;
  dialog->result = result;
  return TRUE;
}

HWND GetDlgItem(HWND hwnd, int id) {
  win32::dialog_control_t* control = win32::find_control(win32::find_dialog(hwnd), id);
  return control ? win32::to_hwnd(control) : nullptr;
}

// An unknown dialog or item answers 0. quiet is a count, so nested sends stay quiet until the
// outermost one returns.
LRESULT SendDlgItemMessageA(HWND hwnd, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  win32::dialog_control_t* control = win32::find_control(win32::find_dialog(hwnd), id);
  if (!control) return 0;
  ++control->dialog->quiet;
  LRESULT result = 0;
  if (control->kind == win32::control_kind_t::combo_box)
    result = win32::combo_message(control, message, wparam, lparam);
  else
    result = win32::button_message(control, message, wparam);
  --control->dialog->quiet;
  return result;
}

// The check value is passed on unchanged, so anything but BST_CHECKED unchecks.
BOOL CheckDlgButton(HWND hwnd, int id, UINT check) {
  if (!GetDlgItem(hwnd, id)) return FALSE;
  SendDlgItemMessageA(hwnd, id, BM_SETCHECK, check, 0);
  return TRUE;
}

// An unknown item or one that is not a check box answers 0, which reads as unchecked.
UINT IsDlgButtonChecked(HWND hwnd, int id) {
  return static_cast<UINT>(SendDlgItemMessageA(hwnd, id, BM_GETCHECK, 0, 0));
}
