/*
 * Repairs text in one pass: ASCII bytes are copied, a lead byte sets how many continuation bytes
 * must follow and the range of the first, and a run that falls short becomes one replacement
 * character.
 */
#include "platform/url/utf8.h"

namespace tovina::url::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    int needed = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      needed = 2;
      // E0 80 to E0 9F would be overlong forms, and ED A0 to ED BF would encode the surrogates
      // D800 to DFFF.
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      needed = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int seen = 0;
    while (seen < needed && j < n) {
      const auto c = static_cast<unsigned char>(text[j]);
      if (c < lower || c > upper) break;
      // The narrowed range holds for the second byte only.
      lower = 0x80;
      upper = 0xBF;
      ++seen;
      ++j;
    }
    if (seen == needed) {
      out.append(text.substr(i, j - i));
    } else {
      // The byte that broke the sequence starts the next one.
      out.append(kReplacement);
    }
    // j is at least i + 1, so the loop advances even when the lead byte stands alone.
    i = j;
  }
  return out;
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace tovina::url::detail
