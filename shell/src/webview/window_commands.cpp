/*
 * Answers page commands about windows and monitors by reading App and Window and turning the
 * values into JSON. Commands on the caller's own window first find it through calling_window,
 * while the listing commands ask App directly. The property readers work on a WindowState snapshot
 * that their caller has already fetched, so they return plain Json and touch no window. Nothing is
 * kept between calls.
 */
#include <optional>

#include "webview/arguments.h"
#include "webview/core_handlers.h"

namespace tovina::webview::core_handlers {
namespace {

Json size_json(PhysicalSize s) {
  return Json{{"width", s.width}, {"height", s.height}};
}
Json position_json(PhysicalPosition p) {
  return Json{{"x", p.x}, {"y", p.y}};
}

// No monitor at all becomes JSON null, whereas a monitor without a name is still an object, with
// null as its name.
Json monitor_json(const std::optional<Monitor>& m) {
  if (!m) return nullptr;
  return Json{{"name", m->name ? Json(*m->name) : Json(nullptr)},
              {"size", size_json(m->size)},
              {"position", position_json(m->position)},
              {"scaleFactor", m->scale_factor}};
}

}  // namespace

// The lookup gives null once a window has closed, so a call that outlives its window ends here as
// a failure carrying the label.
Result<std::shared_ptr<Window>> calling_window(App& app, const Invoke& call) {
  auto w = app.get_window(call.window_label);
  if (!w) return fail("window " + call.window_label + " not found");
  return w;
}

Result<Json> all_windows(App& app, std::string_view, const Invoke&) {
  Json labels = Json::array();
  for (const auto& w : app.windows()) labels.push_back(w->label());
  return labels;
}

Result<Json> available_monitors(App& app, std::string_view, const Invoke&) {
  Json list = Json::array();
  for (const auto& m : app.monitors()) list.push_back(monitor_json(m));
  return list;
}

Result<Json> primary_monitor(App& app, std::string_view, const Invoke&) {
  return monitor_json(app.primary_monitor());
}

Result<Json> cursor_position(App& app, std::string_view, const Invoke&) {
  return position_json(TOVINA_TRY(app.cursor_position()));
}

Result<Json> monitor_from_point(App& app, std::string_view cmd, const Invoke& call) {
  const double x = TOVINA_TRY(number_arg(call, cmd, "x"));
  const double y = TOVINA_TRY(number_arg(call, cmd, "y"));
  for (const auto& m : app.monitors()) {
    // The right and bottom edges are excluded, so with two 1920-wide monitors side by side from 0,
    // x = 1920 belongs to the second only. The sum is made in double because adding a signed
    // position to an unsigned width would wrap: a monitor at -1920, 1280 wide, must end at -640,
    // not at 4294966656.
    if (x >= m.position.x && x < double(m.position.x) + m.size.width && y >= m.position.y &&
        y < double(m.position.y) + m.size.height) {
      return monitor_json(m);
    }
  }
  // A point in a gap or beyond the desktop is a valid question, answered with null rather than a
  // failure.
  return Json(nullptr);
}

Result<Json> not_on_this_platform(App&, std::string_view cmd, const Invoke&) {
  return fail(std::string(cmd) + " is not supported on this platform");
}

Result<Json> current_monitor(App& app, std::string_view, const Invoke& call) {
  auto window = TOVINA_TRY(calling_window(app, call));
  return monitor_json(TOVINA_TRY(window->current_monitor()));
}

Result<Json> toggle_maximize(App& app, std::string_view, const Invoke& call) {
  auto window = TOVINA_TRY(calling_window(app, call));
  // For a window that fails this test the command still succeeds with null, so the page cannot
  // tell from the answer whether anything changed.
  const WindowState s = TOVINA_TRY(window->state());
  // Only a window that the user could maximize himself is toggled.
  if (s.resizable && s.maximizable) TOVINA_TRY(window->toggle_maximize());
  return Json(nullptr);
}

Json title(const WindowState& s) {
  return Json(s.title);
}
Json inner_size(const WindowState& s) {
  return size_json(s.inner_size);
}
Json outer_size(const WindowState& s) {
  return size_json(s.outer_size);
}
Json inner_position(const WindowState& s) {
  return position_json(s.inner_position);
}
Json outer_position(const WindowState& s) {
  return position_json(s.outer_position);
}
Json scale_factor(const WindowState& s) {
  return Json(s.scale_factor);
}
Json theme(const WindowState& s) {
  if (!s.theme) return Json(nullptr);
  return Json(*s.theme == Theme::Dark ? "dark" : "light");
}

Result<Json> all_webviews(App& app, std::string_view, const Invoke&) {
  // Each window holds one web view, labelled as its window.
  Json list = Json::array();
  for (const auto& w : app.windows()) {
    list.push_back(Json{{"label", w->label()}, {"windowLabel", w->label()}});
  }
  return list;
}

Result<Json> toggle_devtools(App& app, std::string_view, const Invoke& call) {
  auto window = TOVINA_TRY(calling_window(app, call));
  TOVINA_TRY(window->toggle_devtools());
  return Json(nullptr);
}

// The web view fills its window's content area.
Result<Json> webview_position(App& app, std::string_view, const Invoke& call) {
  // The window itself is not needed; the lookup makes a call from a closed window fail instead of
  // reporting a position.
  TOVINA_TRY(calling_window(app, call));
  return position_json({0, 0});
}
Result<Json> webview_size(App& app, std::string_view, const Invoke& call) {
  auto window = TOVINA_TRY(calling_window(app, call));
  return size_json(TOVINA_TRY(window->state()).inner_size);
}

}  // namespace tovina::webview::core_handlers
