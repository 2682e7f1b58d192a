#include "browser/download_progress.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/i18n/i18n.h"

namespace tovina::webview::downloads {
namespace {

// How quickly the estimate follows a change of rate: a stall or a burst shows after a few
// seconds, not at once.
constexpr double kRateTimeConstant = 3.0;

// "3.2" or "10": one decimal below ten, with the locale's mark.
std::string number_text(std::uint64_t tenths, std::string_view decimal_mark) {
  if (tenths >= 100) return std::to_string((tenths + 5) / 10);
  return std::to_string(tenths / 10) + std::string(decimal_mark) + std::to_string(tenths % 10);
}

}  // namespace

std::string size_text(std::uint64_t bytes, std::string_view decimal_mark) {
  if (bytes < 1000) {
    return i18n::fill(i18n::translate_plural("{} byte", "{} bytes", bytes),
                      {std::to_string(bytes)});
  }
  const std::array<const char*, 5> units = {N_("{} kB"), N_("{} MB"), N_("{} GB"), N_("{} TB"),
                                            N_("{} PB")};
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // Rounded as it will be shown, so that 999.96 kB reads "1.0 MB", not "1000 kB".
  auto tenths = [&] {
    const double t = std::round(value * 10);
    return t >= 100 ? static_cast<std::uint64_t>(std::round(value)) * 10
                    : static_cast<std::uint64_t>(t);
  };
  while (tenths() >= 10000 && unit + 1 < units.size()) {
    value /= 1000;
    ++unit;
  }
  return i18n::fill(_(units[unit]), {number_text(tenths(), decimal_mark)});
}

std::string time_left_text(std::chrono::seconds left) {
  const auto s = static_cast<unsigned long>(std::max<std::chrono::seconds::rep>(left.count(), 1));
  if (s < 60) {
    return i18n::fill(i18n::translate_plural("{} second left", "{} seconds left", s),
                      {std::to_string(s)});
  }
  if (s <= 90 * 60) {
    const unsigned long m = (s + 59) / 60;
    return i18n::fill(i18n::translate_plural("{} minute left", "{} minutes left", m),
                      {std::to_string(m)});
  }
  const unsigned long h = (s + 1800) / 3600;
  return i18n::fill(i18n::translate_plural("{} hour left", "{} hours left", h),
                    {std::to_string(h)});
}

std::string progress_text(std::uint64_t received, std::uint64_t total,
                          std::optional<std::chrono::seconds> left, std::string_view decimal_mark) {
  const std::string so_far = size_text(received, decimal_mark);
  if (total == 0) return so_far;
  // Translators: the size received so far, of the whole size.
  std::string text = i18n::fill(_("{} of {}"), {so_far, size_text(total, decimal_mark)});
  if (!left) return text;
  // Translators: the sizes, then the time left.
  return i18n::fill(_("{} \u2014 {}"), {text, time_left_text(*left)});
}

std::optional<ProgressView> ProgressPace::update(Clock::time_point now, std::uint64_t received,
                                                 std::uint64_t total) {
  if (last_ && now - *last_ < kRedrawInterval) return std::nullopt;
  if (!first_) {
    first_ = now;
    first_received_ = received;
  } else {
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const auto gained = [](std::uint64_t from, std::uint64_t to) {
      return to > from ? static_cast<double>(to - from) : 0.0;
    };
    if (!rated_) {
      // Until the rate has settled, the average since the start.
      rate_ = gained(first_received_, received) / seconds(now - *first_);
      rated_ = now - *first_ >= kSettleTime;
    } else {
      const double dt = seconds(now - *last_);
      const double weight = 1 - std::exp(-dt / kRateTimeConstant);
      rate_ += weight * (gained(last_received_, received) / dt - rate_);
    }
  }
  last_ = now;
  last_received_ = received;
  ProgressView view;
  if (total > 0) view.fraction = std::min(1.0, static_cast<double>(received) / total);
  view.text = progress_text(received, total, time_left(received, total), decimal_mark_);
  return view;
}

std::optional<std::chrono::seconds> ProgressPace::time_left(std::uint64_t received,
                                                            std::uint64_t total) const {
  if (!rated_ || rate_ <= 0 || total == 0) return std::nullopt;
  const double rest = received < total ? static_cast<double>(total - received) : 0;
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::ceil(rest / rate_)));
}

}  // namespace tovina::webview::downloads
