// libFuzzer target: any bytes parse without fault, and a URL that parses serializes to ASCII
// text that parses back to the same serialization.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/url/idna.h"
#include "platform/url/url.h"

namespace {

void check_round_trip(const tovina::url::Url& url) {
  for (char c : url.href()) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      std::fprintf(stderr, "non-ASCII href: %s\n", url.href().c_str());
      std::abort();
    }
  }
  const auto again = tovina::url::parse(url.href());
  if (!again) {
    std::fprintf(stderr, "href %s does not reparse: %s\n", url.href().c_str(),
                 again.error().c_str());
    std::abort();
  }
  if (again->href() != url.href()) {
    std::fprintf(stderr, "href %s reparses as %s\n", url.href().c_str(), again->href().c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto url = tovina::url::parse(input)) check_round_trip(*url);

  // The same bytes as a relative reference against bases of each kind.
  static const char* const kBases[] = {"https://u:p@x.example:8080/a/b?q#f", "file:///C:/a/b",
                                       "tovina://h/a/b", "mailto:a@b.example"};
  for (const char* b : kBases) {
    const auto base = tovina::url::parse(b);
    if (!base) std::abort();
    if (const auto url = tovina::url::parse(input, &*base)) check_round_trip(*url);
  }

  (void)tovina::url::domain_to_ascii(input);
  (void)tovina::url::domain_to_ascii(input, true);

  // Long names are converted in pieces: any piece size must give the one-go outcome.
  for (bool strict : {false, true}) {
    const auto whole = tovina::url::detail::uts46_to_ascii(input, strict, 0);
    for (std::size_t piece : {1, 5}) {
      const auto pieces = tovina::url::detail::uts46_to_ascii(input, strict, piece);
      if (whole.has_value() != pieces.has_value() || (whole && *whole != *pieces)) {
        std::fprintf(stderr, "piece size %zu (strict %d) gives %s, one go %s\n", piece, strict,
                     pieces ? pieces->c_str() : pieces.error().c_str(),
                     whole ? whole->c_str() : whole.error().c_str());
        std::abort();
      }
    }
  }
  return 0;
}
