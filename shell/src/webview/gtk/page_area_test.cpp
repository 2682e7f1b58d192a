/*
 * Checks the page area from outside, on real windows: which keys zoom the page, what order the
 * parts stand in, and what a child window can read back from its opener's view. Each window is
 * built through pack_page_area and shown, then examined by sending it key events or by listing the
 * children of its box. No page is loaded, so the results rest on the window's own widgets and the
 * view's zoom level.
 */
#include "webview/gtk/page_area.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tovina::webview::gtk {
namespace {

class PageAreas : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
  void TearDown() override {
    // Windows are kept until here, so the views that window_with returns stay valid for the whole
    // test.
    for (GtkWidget* w : windows_) gtk_widget_destroy(w);
    while (gtk_events_pending()) gtk_main_iteration();
  }

  // A window with a page area around a web view that has loaded nothing.
  WebKitWebView* window_with(PageArea area) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    pack_page_area(GTK_WINDOW(window), GTK_BOX(box), view, std::move(area));
    // Showing the window also realizes it; press needs the GdkWindow that this creates.
    gtk_widget_show_all(window);
    windows_.push_back(window);
    return view;
  }

  // Hands a made-up key press straight to the toplevel, so no keyboard or input focus is needed
  // and its handlers have run when this returns.
  static void press(WebKitWebView* view, guint keyval, guint state) {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free drops a reference to the event's window, so the event must hold one of its
    // own.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.send_event = TRUE;
    gtk_widget_event(window, event);
    gdk_event_free(event);
  }

  // The widgets the area put into the window's box, from the top.
  static std::vector<std::string> layout(WebKitWebView* view) {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
    std::vector<std::string> names;
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    for (GList* l = children; l != nullptr; l = l->next) {
      GtkWidget* w = GTK_WIDGET(l->data);
      // The page is known by the overlay it stands in and the find bar by its style class; the
      // permission, request and download strips are not told apart.
      names.emplace_back(
          GTK_IS_OVERLAY(w)                                                            ? "page"
          : gtk_style_context_has_class(gtk_widget_get_style_context(w), "search-bar") ? "find bar"
                                                                                       : "strip");
    }
    g_list_free(children);
    return names;  // a box lists its children as they stand, from the top
  }

  std::vector<GtkWidget*> windows_;
};

TEST_F(PageAreas, TheZoomKeysAreTheWindowsOnlyWhenItAsksForThem) {
  constexpr guint ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK;
  struct Case {
    bool zoom;
    guint keyval, state;
    double expected;
  } cases[] = {
      {true, GDK_KEY_plus, ctrl | shift, 1.1},
      {true, GDK_KEY_equal, ctrl, 1.1},
      {true, GDK_KEY_KP_Add, ctrl, 1.1},
      {true, GDK_KEY_minus, ctrl, 1 / 1.1},
      {true, GDK_KEY_KP_Subtract, ctrl, 1 / 1.1},
      {true, GDK_KEY_plus, shift, 1.0},  // without Ctrl it is the page's
      {false, GDK_KEY_plus, ctrl | shift, 1.0},
      {false, GDK_KEY_minus, ctrl, 1.0},
  };
  for (const Case& c : cases) {
    // A fresh view for each case, so the zoom starts from 1.0: one step in gives 1.1, one step out
    // 1 / 1.1, about 0.909.
    WebKitWebView* view = window_with({{}, {.browser = true, .zoom = c.zoom}});
    press(view, c.keyval, c.state);
    EXPECT_NEAR(webkit_web_view_get_zoom_level(view), c.expected, 1e-9)
        << gdk_keyval_name(c.keyval) << " with zoom keys " << c.zoom;
  }
  // Without the browser keys this time: the zoom keys work on their own.
  WebKitWebView* view = window_with({{}, {.zoom = true}});
  // Far more presses than the limit needs: steps of 1.1 pass 5.0 at the 17th (about 5.05), and 40
  // without a limit would reach about 45.
  for (int i = 0; i < 40; ++i) press(view, GDK_KEY_plus, ctrl | shift);
  EXPECT_NEAR(webkit_web_view_get_zoom_level(view), 5.0, 1e-9) << "the largest zoom";
  press(view, GDK_KEY_0, ctrl);
  EXPECT_NEAR(webkit_web_view_get_zoom_level(view), 1.0, 1e-9) << "Ctrl 0";
}

TEST_F(PageAreas, TheFindBarStandsAboveThePageOnlyWithTheBrowserKeys) {
  // The two strips above the page are the permission questions and the request notices, the one
  // below it the downloads. Without the browser keys nothing is packed for the find bar, not even
  // an empty strip.
  EXPECT_EQ(layout(window_with({{}, {.browser = true}})),
            (std::vector<std::string>{"find bar", "strip", "strip", "page", "strip"}));
  EXPECT_EQ(layout(window_with({{}, {.browser = false}})),
            (std::vector<std::string>{"strip", "strip", "page", "strip"}));
}

TEST_F(PageAreas, AChildWindowTakesWhatItsOpenersWindowWasGiven) {
  WebKitWebView* opener =
      window_with({{"/somewhere/permissions.json", [] { return std::optional<std::string>("x"); }},
                   {.browser = false, .zoom = true}});
  const PageArea given = page_area_of(opener);
  EXPECT_EQ(given.permissions.store, "/somewhere/permissions.json");
  ASSERT_TRUE(given.permissions.server_address);
  // Called, not just tested for being set, to show that the copy carries the opener's own
  // function.
  EXPECT_EQ(given.permissions.server_address(), "x");
  EXPECT_FALSE(given.keys.browser);
  EXPECT_TRUE(given.keys.zoom);

  // This view goes into no container that would take its floating reference, so the test takes it
  // and gives it back at the end.
  auto* stranger = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
  // A view without a page area yields default settings, not a failure.
  const PageArea none = page_area_of(stranger);
  EXPECT_TRUE(none.permissions.store.empty());
  EXPECT_FALSE(none.keys.zoom);
  g_object_unref(stranger);
}

}  // namespace
}  // namespace tovina::webview::gtk
