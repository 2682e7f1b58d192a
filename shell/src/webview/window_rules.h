// The rules of the application's windows that are not a toolkit's business: labels, the order
// in which windows are listed, who may open developer tools, and when closing a window ends
// the application. Both backends apply them through this code.
//
// Threads: main thread only (the windows are).
#pragma once

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "webview/errors.h"
#include "webview/webview.h"

namespace tovina::webview {

// Whether the web view of a window made from `config` gets developer tools: in debug builds
// always; in release builds only with the developer extras option or in a development build.
// A definition's devtools "false" turns them off everywhere.
bool developer_tools_enabled(bool developer_extras, bool dev_build, const WindowConfig& config);

// After the user closed a window: the application ends (status 0) when no window of `left` is
// visible, as a desktop application does when its last window goes (a hidden window alone
// would keep an unreachable process alive).
bool ends_after_user_close(const std::vector<std::shared_ptr<Window>>& left);

// The open windows of an application, by label, listed in the order they were created.
template <class W>
class WindowList {
 public:
  // A new window's label must not be empty nor name an open window.
  Result<void> check_new(std::string_view label) const {
    if (label.empty()) return fail(kEmptyLabelText);
    if (find(label)) return fail(label_taken_text(label));
    return {};
  }
  void add(std::shared_ptr<W> window) { windows_.push_back(std::move(window)); }
  std::shared_ptr<W> find(std::string_view label) const {
    auto it = std::ranges::find_if(windows_, [&](const auto& w) { return w->label() == label; });
    return it != windows_.end() ? *it : nullptr;
  }
  // The window leaves the list; nullptr when no open window has the label.
  std::shared_ptr<W> remove(std::string_view label) {
    auto it = std::ranges::find_if(windows_, [&](const auto& w) { return w->label() == label; });
    if (it == windows_.end()) return nullptr;
    std::shared_ptr<W> gone = std::move(*it);
    windows_.erase(it);
    return gone;
  }
  const std::vector<std::shared_ptr<W>>& all() const { return windows_; }
  std::vector<std::shared_ptr<Window>> handles() const {
    return {windows_.begin(), windows_.end()};
  }
  std::vector<std::shared_ptr<W>> take_all() { return std::exchange(windows_, {}); }

 private:
  std::vector<std::shared_ptr<W>> windows_;
};

}  // namespace tovina::webview
