/*
 * Splits the text at each "+", turns every part but the last into a modifier bit and the last into
 * a GTK key name, then writes the tags and the key. Collecting bits first makes the result
 * independent of the order typed and exposes repeated modifiers. The menu check runs this same
 * translation and drops the text, so a menu is accepted exactly when its accelerators can be
 * translated.
 */
#include "webview/accelerator.h"

#include <array>
#include <utility>
#include <vector>

namespace tovina::webview {
namespace {

// Folds only A to Z, whatever the locale, so the bytes of a UTF-8 sequence pass through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Order of the GTK modifier tags in the result, so equal accelerators map to equal text.
enum Modifier { kControl = 1, kShift = 2, kAlt = 4, kSuper = 8 };

// Expects a word already in lower case. Zero means no modifier, which also covers the empty word
// between two separators.
int modifier_of(const std::string& word) {
  if (word == "cmdorctrl" || word == "commandorcontrol" || word == "ctrl" || word == "control")
    return kControl;
  if (word == "cmd" || word == "command" || word == "super" || word == "meta") return kSuper;
  if (word == "shift") return kShift;
  if (word == "alt" || word == "option") return kAlt;
  return 0;
}

// An empty result means the key is unknown. Letters come out in lower case, so "P" and "p" give
// the same accelerator and Shift has to be named.
std::string key_of(std::string_view key) {
  if (key.size() == 1) {
    char c = key[0];
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
    static constexpr std::array<std::pair<char, const char*>, 22> kPunctuation{{
        {',', "comma"},       {'.', "period"},       {'-', "minus"},    {'=', "equal"},
        {';', "semicolon"},   {'\'', "apostrophe"},  {'/', "slash"},    {'\\', "backslash"},
        {'[', "bracketleft"}, {']', "bracketright"}, {'`', "grave"},    {'!', "exclam"},
        {'@', "at"},          {'#', "numbersign"},   {'$', "dollar"},   {'%', "percent"},
        {'^', "asciicircum"}, {'&', "ampersand"},    {'*', "asterisk"}, {'(', "parenleft"},
        {')', "parenright"},  {'_', "underscore"},
    }};
    for (const auto& [ch, name] : kPunctuation) {
      if (ch == c) return name;
    }
    // A lone "+" is not in the table; the caller passes it as "plus" instead.
    return {};
  }
  const std::string k = lower(key);
  // No named key begins with "f", so a failed function key can return at once without trying the
  // names below.
  if (k.size() >= 2 && k[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < k.size(); ++i) {
      // Testing n before the next digit is added keeps it at 249 or less, so a long run of digits
      // cannot overflow. "F250" stops here at its last digit, with n at 25, while "F25" leaves the
      // loop and fails the range test.
      if (k[i] < '0' || k[i] > '9' || n > 24) return {};
      n = n * 10 + (k[i] - '0');
    }
    // The test for a leading zero refuses "F05", which would otherwise pass as 5.
    if (k[1] != '0' && n >= 1 && n <= 24) return "F" + std::to_string(n);
    return {};
  }
  static constexpr std::array<std::pair<const char*, const char*>, 19> kNamed{{
      {"enter", "Return"},        {"return", "Return"}, {"tab", "Tab"},       {"space", "space"},
      {"backspace", "BackSpace"}, {"delete", "Delete"}, {"insert", "Insert"}, {"escape", "Escape"},
      {"esc", "Escape"},          {"home", "Home"},     {"end", "End"},       {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},  {"up", "Up"},         {"down", "Down"},     {"left", "Left"},
      {"right", "Right"},         {"plus", "plus"},     {"minus", "minus"},
  }};
  for (const auto& [name, gtk] : kNamed) {
    if (k == name) return gtk;
  }
  return {};
}

}  // namespace

Result<std::string> to_gtk_accelerator(std::string_view accelerator) {
  const auto invalid = [&](std::string_view reason) {
    return fail("invalid accelerator `" + std::string(accelerator) + "`: " + std::string(reason));
  };
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = accelerator.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(accelerator.substr(start));
      break;
    }
    // "Ctrl++" names the plus key: a "+" right after a separator, at the end, is the key.
    if (plus == accelerator.size() - 1 && plus == start) {
      // In "Ctrl++" the first "+" is at 4, so start becomes 5, and the second is at 5, the last
      // position. In "Ctrl+" the only "+" is last but start is still 0, so it separates and leaves
      // an empty key.
      parts.push_back(accelerator.substr(plus));
      break;
    }
    parts.push_back(accelerator.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.back().empty()) return invalid("no key");

  int modifiers = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int m = modifier_of(lower(parts[i]));
    if (m == 0) return invalid("unknown modifier `" + std::string(parts[i]) + "`");
    // Compares bits, not words, so two spellings of one modifier also count as a repeat.
    if ((modifiers & m) != 0)
      return invalid("modifier `" + std::string(parts[i]) + "` given twice");
    modifiers |= m;
  }
  const std::string key = key_of(parts.back() == "+" ? std::string_view("plus") : parts.back());
  if (key.empty()) return invalid("unknown key `" + std::string(parts.back()) + "`");

  std::string out;
  if ((modifiers & kControl) != 0) out += "<Control>";
  if ((modifiers & kShift) != 0) out += "<Shift>";
  if ((modifiers & kAlt) != 0) out += "<Alt>";
  if ((modifiers & kSuper) != 0) out += "<Super>";
  return out + key;
}

Result<void> check_accelerators(const Menu& menu) {
  for (const Submenu& sub : menu.entries) {
    for (const MenuItem& item : sub.items) {
      if (item.accelerator) TOVINA_TRY(to_gtk_accelerator(*item.accelerator));
    }
  }
  return {};
}

}  // namespace tovina::webview
