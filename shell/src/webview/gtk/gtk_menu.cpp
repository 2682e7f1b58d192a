/*
 * Two sources produce the same kind of model: model_of converts the application's menu and
 * default_menu supplies the built-in one. MenuBar::install turns either into widgets and leaves
 * each item's id and action on its widget as object data. When an item is activated, the callback
 * gets only the widget and reads that data back with item_id and item_action. Accelerators are
 * kept as text in the model and parsed again when the bar is built.
 */
#include "webview/gtk/gtk_menu.h"

#include <webkit2/webkit2.h>

#include <utility>

#include "platform/i18n/i18n.h"
#include "webview/accelerator.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kItemIdKey[] = "tovina-item-id";
constexpr char kItemActionKey[] = "tovina-item-action";

}  // namespace

// Stops at the first accelerator that cannot be converted or parsed, so the caller gets a whole
// model or an error. The action stays None, which sends these items to the host by id.
Result<MenuModel> model_of(const Menu& menu) {
  MenuModel model;
  for (const Submenu& sub : menu.entries) {
    SubmenuModel s{sub.title, sub.enabled, {}};
    for (const MenuItem& item : sub.items) {
      ItemModel m{item.id, item.text, item.enabled, {}, NativeAction::None};
      if (item.accelerator) {
        m.accelerator = TOVINA_TRY(to_gtk_accelerator(*item.accelerator));
        // GTK reports a failed parse by setting the key to 0. Checking here lets the error quote
        // the application's own text; install can only leave the shortcut out.
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(m.accelerator.c_str(), &key, &mods);
        if (key == 0) return fail("invalid accelerator `" + *item.accelerator + "`");
      }
      s.items.push_back(std::move(m));
    }
    model.push_back(std::move(s));
  }
  return model;
}

MenuModel default_menu() {
  // N_ marks the literals for the translation catalogue and _ looks them up on each call. An
  // accelerator that fails to convert leaves its item without a shortcut, and the id is empty
  // because the action identifies the item.
  auto item = [](const char* text, const char* accel, NativeAction action) {
    return ItemModel{"", _(text), true, to_gtk_accelerator(accel).value_or(""), action};
  };
  return {
      {_("File"),
       true,
       {item(N_("Close Window"), "CmdOrCtrl+W", NativeAction::CloseWindow),
        item(N_("Quit"), "CmdOrCtrl+Q", NativeAction::Quit)}},
      {_("Edit"),
       true,
       {item(N_("Undo"), "CmdOrCtrl+Z", NativeAction::Undo),
        item(N_("Redo"), "CmdOrCtrl+Shift+Z", NativeAction::Redo),
        item(N_("Cut"), "CmdOrCtrl+X", NativeAction::Cut),
        item(N_("Copy"), "CmdOrCtrl+C", NativeAction::Copy),
        item(N_("Paste"), "CmdOrCtrl+V", NativeAction::Paste),
        item(N_("Select All"), "CmdOrCtrl+A", NativeAction::SelectAll)}},
  };
}

const char* editing_command(NativeAction action) {
  switch (action) {
    case NativeAction::Undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case NativeAction::Redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case NativeAction::Cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case NativeAction::Copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case NativeAction::Paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case NativeAction::SelectAll:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case NativeAction::None:
    case NativeAction::Quit:
    case NativeAction::CloseWindow:
      break;
  }
  return nullptr;
}

void MenuBar::install(GtkWindow* window, GtkBox* box, const MenuModel& menu, GCallback on_activate,
                      gpointer data) {
  if (bar_ != nullptr) {
    gtk_widget_destroy(bar_);
    bar_ = nullptr;
  }
  // The window holds its own link to the group, so resetting accel_ alone would leave the old
  // group attached.
  if (accel_) {
    gtk_window_remove_accel_group(window, accel_.get());
    accel_.reset();
  }
  accel_ = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(window, accel_.get());

  bar_ = gtk_menu_bar_new();
  for (const SubmenuModel& sub : menu) {
    GtkWidget* top = gtk_menu_item_new_with_label(sub.title.c_str());
    gtk_widget_set_sensitive(top, sub.enabled);
    GtkWidget* submenu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(submenu), accel_.get());
    for (const ItemModel& item : sub.items) {
      // Plain labels: an item text is shown as written, "_" included.
      GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(entry, item.enabled);
      if (!item.accelerator.empty()) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(item.accelerator.c_str(), &key, &mods);
        if (key != 0) {
          gtk_widget_add_accelerator(entry, "activate", accel_.get(), key, mods, GTK_ACCEL_VISIBLE);
        }
      }
      // The widget owns this copy of the id and frees it with g_free, so the model need not
      // outlive the call.
      g_object_set_data_full(G_OBJECT(entry), kItemIdKey, g_strdup(item.id.c_str()), g_free);
      g_object_set_data(G_OBJECT(entry), kItemActionKey,
                        GINT_TO_POINTER(static_cast<int>(item.action)));
      // The items die with the window, which `data` outlives: no handle needed.
      g_signal_connect(entry, "activate", on_activate, data);
      gtk_menu_shell_append(GTK_MENU_SHELL(submenu), entry);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), submenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar_), top);
  }
  gtk_box_pack_start(box, bar_, FALSE, FALSE, 0);
  // A bar installed after the window was shown would otherwise stay invisible.
  gtk_widget_show_all(bar_);
}

// Destroys nothing: it clears the pointer, so that a later install cannot destroy a dead widget,
// and releases the group.
void MenuBar::forget() {
  bar_ = nullptr;
  accel_.reset();
}

// An item without this data reads as None: a null pointer converts to 0, the first enumerator.
NativeAction item_action(GtkMenuItem* item) {
  return static_cast<NativeAction>(
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kItemActionKey)));
}

std::string item_id(GtkMenuItem* item) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  return id != nullptr ? id : "";
}

}  // namespace tovina::webview::gtk
