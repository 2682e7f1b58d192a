#include "platform/url/idna.h"

#include <climits>
#include <memory>

#include "platform/url/icu_library.h"
#include "platform/url/url.h"
#include "platform/url/utf8.h"

namespace tovina::url {
namespace detail {

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

}  // namespace detail

namespace {

using detail::icu_library;
using detail::IcuLibrary;

constexpr std::string_view kInvalidIdn = "invalid international domain name";

struct UidnaCloser {
  void operator()(UIDNA* p) const { icu_library()->close(p); }
};
using UidnaPtr = std::unique_ptr<UIDNA, UidnaCloser>;

// One converter per thread and option set: opening one costs more than most conversions.
const UIDNA* converter(const IcuLibrary& icu, bool be_strict) {
  thread_local UidnaPtr lenient, strict;
  UidnaPtr& slot = be_strict ? strict : lenient;
  if (!slot) {
    uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                       UIDNA_NONTRANSITIONAL_TO_UNICODE;
    if (be_strict) options |= UIDNA_USE_STD3_RULES;
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(icu.open_uts46(options, &status));
    if (U_FAILURE(status)) slot.reset();
  }
  return slot.get();
}

// ICU always checks hyphens and DNS lengths; the URL host parser asks for neither.
uint32_t ignored_errors(bool be_strict) {
  uint32_t ignored =
      UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (!be_strict)
    ignored |=
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  return ignored;
}

// The installed ICU carries the UTS #46 mapping table of Unicode 15.0. Browsers and the URL
// conformance data follow the later table, which changed these entries; applying them first
// gives the later result (mapping comes before every check).
struct NewerMapping {
  char32_t from;
  char32_t to;  // 0: ignored (mapped to nothing)
};
// clang-format off
constexpr NewerMapping kNewerMappings[] = {
    {0x04C0, 0x04CF},   // CYRILLIC LETTER PALOCHKA, to its small form
    {0x180E, 0},        // MONGOLIAN VOWEL SEPARATOR
    {0x1E9E, 0x00DF},   // LATIN CAPITAL LETTER SHARP S, to sharp s rather than "ss"
    {0x206A, 0},        // the deprecated format characters
    {0x206B, 0},
    {0x206C, 0},
    {0x206D, 0},
    {0x206E, 0},
    {0x206F, 0},
    {0x2183, 0x2184},   // ROMAN NUMERAL REVERSED ONE HUNDRED, to its small form
    {0x2F868, 0x36FC},  // CJK compatibility ideographs, to their canonical decompositions
    {0x2F874, 0x5F53},
    {0x2F91F, 0x243AB},
    {0x2F95F, 0x7AEE},
    {0x2F9BF, 0x45D7},
};
// clang-format on

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The code point at `i` of valid UTF-8 text, moving `i` past it.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto b = static_cast<unsigned char>(text[i]);
  const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += len;
  return cp;
}

// `text` is valid UTF-8.
std::string apply_newer_mappings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t cp = next_code_point(text, i);
    const NewerMapping* hit = nullptr;
    if (cp >= 0x80)
      for (const auto& m : kNewerMappings)
        if (m.from == cp) hit = &m;
    if (!hit) {
      out.append(text.substr(at, i - at));
    } else if (hit->to != 0) {
      append_utf8(out, hit->to);
    }
  }
  return out;
}

// One ICU conversion of valid UTF-8 text. A piece of a longer name leaves the name's length
// to its caller.
tovina::Result<std::string> convert(const IcuLibrary& icu, const UIDNA* idna,
                                    std::string_view input, bool be_strict, bool piece) {
  uint32_t ignored = ignored_errors(be_strict);
  if (piece) ignored |= UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  // Punycode of a label is at most a few bytes per input byte; retry once with ICU's figure.
  std::string out(input.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t len =
        icu.name_to_ascii(idna, input.data(), static_cast<int32_t>(input.size()), out.data(),
                          static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(len) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return fail(kInvalidIdn);
    if ((info.errors & ~ignored) != 0) return fail(kInvalidIdn);
    out.resize(static_cast<std::size_t>(len));
    return out;
  }
  return fail(kInvalidIdn);
}

// Whether the text holds a right-to-left character, which makes the name it is part of a Bidi
// domain name whose every label must pass the Bidi rule.
// `text` is valid UTF-8.
bool has_right_to_left(const IcuLibrary& icu, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = next_code_point(text, i);
    if (cp < 0x80) continue;
    const UCharDirection d = icu.char_direction(static_cast<UChar32>(cp));
    if (d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_ARABIC_NUMBER) return true;
  }
  return false;
}

// Whether a converted piece holds a right-to-left character. The test is on the labels as
// UTS #46 checks them, decoded: an "xn--" label of the input can spell one in Punycode, and
// a character of the input can map to or from one.
bool converted_has_right_to_left(const IcuLibrary& icu, const UIDNA* idna, std::string_view ascii) {
  if (ascii.find("xn--") == std::string_view::npos) return false;
  // A decoded label has at most as many characters as its Punycode, each at most 4 bytes.
  std::string text(ascii.size() * 4 + 64, '\0');
  UErrorCode status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t len =
      icu.name_to_unicode(idna, ascii.data(), static_cast<int32_t>(ascii.size()), text.data(),
                          static_cast<int32_t>(text.size()), &info, &status);
  // The piece converted already, so it decodes; should ICU refuse, the Bidi test is the safe
  // side, since it can only add failures.
  if (U_FAILURE(status)) return true;
  text.resize(static_cast<std::size_t>(len));
  return has_right_to_left(icu, text);
}

// ICU's conversion takes time growing with the square of the name's length, so a long name is
// converted in pieces of whole labels (mapping and normalization never reach across a '.').
// In a Bidi name each piece gets a right-to-left label in front, so that every piece is
// checked as part of a Bidi name, as the whole would be; whether the name is one is known only
// from the converted labels, so finding a right-to-left label starts the pieces again.
constexpr std::size_t kPieceSize = 4096;
constexpr std::string_view kRightToLeftLabel = "\xD7\x90";  // U+05D0 HEBREW LETTER ALEF

}  // namespace

tovina::Result<std::string> detail::uts46_to_ascii(std::string_view domain, bool be_strict,
                                                   std::size_t piece_size) {
  const auto& icu = icu_library();
  if (!icu) return fail(icu.error());
  const UIDNA* idna = converter(*icu, be_strict);
  if (!idna || domain.size() > INT32_MAX / 4) return fail(kInvalidIdn);
  const std::string input = apply_newer_mappings(detail::to_valid_utf8(domain));
  if (piece_size == 0 || input.size() <= piece_size)
    return convert(*icu, idna, input, be_strict, false);

  bool bidi = false;
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = input.find('.', start + piece_size);
    // Never split after a dot: the piece would end in what reads as the root label, hiding an
    // empty label that the whole name has.
    while (end != std::string::npos && input[end - 1] == '.') end = input.find('.', end + 1);
    // A piece never ends on the name's last dot, so the name's end stays as it is.
    if (end == std::string::npos || end + 1 >= input.size()) end = input.size();
    std::string piece;
    if (bidi) piece.assign(kRightToLeftLabel).push_back('.');
    piece.append(input, start, end - start);
    std::string converted = TOVINA_TRY(convert(*icu, idna, piece, be_strict, true));
    if (bidi) {
      converted.erase(0, converted.find('.') + 1);
    } else if (converted_has_right_to_left(*icu, idna, converted)) {
      bidi = true;
      out.clear();
      start = 0;
      continue;
    }
    if (start > 0) out.push_back('.');
    out += converted;
    if (end == input.size()) break;
    start = end + 1;
  }
  // The one check that looks at the whole name: its length in DNS.
  if (be_strict && (out.size() > 254 || (out.size() == 254 && out.back() != '.')))
    return fail(kInvalidIdn);
  return out;
}

tovina::Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string result;
  // An ASCII domain needs no mapping beyond lower case; browsers keep its labels as they are,
  // "xn--" labels that are not valid Punycode included.
  if (!be_strict && detail::is_ascii(domain)) {
    result.assign(domain);
    for (char& c : result)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  } else {
    result = TOVINA_TRY(detail::uts46_to_ascii(domain, be_strict, kPieceSize));
  }
  if (result.empty()) return fail("empty host");
  for (char c : result)
    if (detail::is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
      return fail("invalid domain character");
  return result;
}

}  // namespace tovina::url
