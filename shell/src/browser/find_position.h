// Which match of the page the find bar is on. WebKit tells how many matches a search found,
// not which of them is selected, so the bar follows its own steps through them (wrapping
// round at either end, as the search does).
//
// Threads: a plain value, any thread.
#pragma once

#include <optional>
#include <string>

namespace tovina::webview {

class FindPosition {
 public:
  // The most matches a search counts; WebKit reports more as "too many".
  static constexpr unsigned kMaxMatches = 1000;

  enum class Step { Fresh, Next, Previous };

  // The search about to be asked for: a new text, or a step from the selected match.
  void expect(Step step) { pending_ = step; }
  // The search asked for found something. A new search reports how many matches there are
  // (more than kMaxMatches: too many to count); a step reports only the match it moved to.
  void found(unsigned matches);
  void not_found();
  void clear();

  // "2 of 7", "No matches", or nothing before any search.
  std::string text() const;
  unsigned current() const { return current_; }

 private:
  Step pending_ = Step::Fresh;
  unsigned current_ = 0;           // 1-based; 0 with no match
  std::optional<unsigned> total_;  // none when too many to count
  bool searched_ = false;
};

}  // namespace tovina::webview
