// The application menu in GTK: the application's menu turned into a model GTK can show
// (accelerators checked), the shell's own default menu, and the menu bar of one window.
//
// Threads: main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "common/result.h"
#include "webview/gtk/gobject_ptr.h"
#include "webview/webview.h"

namespace tovina::webview::gtk {

// What an item of the shell's own menu does by itself; None for the application's items,
// which go to its menu listeners.
enum class NativeAction { None, Quit, CloseWindow, Undo, Redo, Cut, Copy, Paste, SelectAll };

struct ItemModel {
  std::string id;
  std::string text;
  bool enabled = true;
  std::string accelerator;  // GTK syntax, empty for none
  NativeAction action = NativeAction::None;
};
struct SubmenuModel {
  std::string title;
  bool enabled = true;
  std::vector<ItemModel> items;
};
using MenuModel = std::vector<SubmenuModel>;

// Fails with the accelerator's text when an item's accelerator cannot be shown by GTK.
Result<MenuModel> model_of(const Menu& menu);

// The shell's own menu, in place until the application sets its menu. Its items act by
// themselves and are not delivered to the menu listeners.
MenuModel default_menu();

// WebKit's editing command of an Edit item, or nullptr.
const char* editing_command(NativeAction action);

// The menu bar of one window: packed at the top of the window's box, with its accelerators.
// An activated item calls `on_activate(item, data)`; read it with item_action and item_id.
class MenuBar {
 public:
  MenuBar() = default;
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  // Replaces the bar and the accelerator group with the model's.
  void install(GtkWindow* window, GtkBox* box, const MenuModel& menu, GCallback on_activate,
               gpointer data);
  // Forgets the widgets (the window is being destroyed, and the bar with it).
  void forget();

 private:
  GtkWidget* bar_ = nullptr;
  GObjectPtr<GtkAccelGroup> accel_;
};

NativeAction item_action(GtkMenuItem* item);
std::string item_id(GtkMenuItem* item);

}  // namespace tovina::webview::gtk
