#include "browser/find_position.h"
#include "platform/i18n/i18n.h"

namespace tovina::webview {

void FindPosition::found(unsigned matches) {
  searched_ = true;
  const Step step = current_ == 0 ? Step::Fresh : pending_;
  pending_ = Step::Fresh;
  switch (step) {
    case Step::Fresh:
      // Only a new search counts; a step reports the one match it moved to.
      total_ = matches > 0 && matches <= kMaxMatches ? std::optional(matches) : std::nullopt;
      current_ = 1;
      break;
    case Step::Next:
      current_ = total_ && current_ >= *total_ ? 1 : current_ + 1;
      break;
    case Step::Previous:
      // Back past the first: the last one, when it is known.
      current_ = current_ > 1 ? current_ - 1 : total_.value_or(1);
      break;
  }
}

void FindPosition::not_found() {
  searched_ = true;
  pending_ = Step::Fresh;
  current_ = 0;
  total_ = 0;
}

void FindPosition::clear() {
  *this = FindPosition{};
}

std::string FindPosition::text() const {
  if (!searched_) return {};
  if (current_ == 0) return _("No matches");
  if (!total_)
    return i18n::fill(_("{} of more than {}"),
                      {std::to_string(current_), std::to_string(kMaxMatches)});
  return i18n::fill(_("{} of {}"), {std::to_string(current_), std::to_string(*total_)});
}

}  // namespace tovina::webview
