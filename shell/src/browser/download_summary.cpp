#include "browser/download_summary.h"

#include "platform/i18n/i18n.h"

namespace tovina::webview::downloads {

std::string saved_summary_text(std::size_t count, std::string_view folder) {
  return i18n::fill(
      i18n::translate_plural("{} download saved in {}", "{} downloads saved in {}", count),
      {std::to_string(count), folder});
}

bool BarLifetime::over(Clock::time_point now, bool held) {
  if (held) {
    since_ = now;
    return false;
  }
  return now - since_ >= kShownFor;
}

}  // namespace tovina::webview::downloads
