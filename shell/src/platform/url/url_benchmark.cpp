// Prints the parse time per byte for inputs of 1 KB, 100 KB and 10 MB in several shapes, to
// show that time grows linearly with length. Run by hand.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/url/url.h"

namespace {

std::string fill(std::string_view head, std::string_view unit, std::string_view tail,
                 std::size_t size) {
  std::string s(head);
  while (s.size() + unit.size() + tail.size() <= size) s += unit;
  s += tail;
  return s;
}

struct Shape {
  const char* name;
  std::function<std::string(std::size_t)> make;
};

}  // namespace

int main() {
  const Shape shapes[] = {
      {"long path", [](std::size_t n) { return fill("https://x.example/", "seg/", "", n); }},
      {"long query", [](std::size_t n) { return fill("https://x.example/?", "k=v&", "", n); }},
      {"host with many labels",
       [](std::size_t n) { return fill("https://", "ab.", "example/", n); }},
      {"international host labels",
       [](std::size_t n) {
         return fill("https://",
                     "b\xC3\xBC"
                     "cher.",
                     "example/", n);
       }},
      {"many percent-escapes",
       [](std::size_t n) { return fill("https://x.example/", "%41", "", n); }},
      {"bytes to escape",
       [](std::size_t n) { return fill("https://x.example/", "\xC3\xA9 ", "", n); }},
      {"dot segments", [](std::size_t n) { return fill("https://x.example/", "a/../", "", n); }},
      {"long userinfo", [](std::size_t n) { return fill("https://", "u:p@", "x.example/", n); }},
      {"opaque path", [](std::size_t n) { return fill("tovina:", "abc ", "", n); }},
  };
  const std::size_t sizes[] = {1000, 100'000, 10'000'000};
  std::printf("%-28s %12s %12s %12s   (ns per byte)\n", "shape", "1 KB", "100 KB", "10 MB");
  for (const auto& shape : shapes) {
    std::printf("%-28s", shape.name);
    for (std::size_t size : sizes) {
      const std::string input = shape.make(size);
      // About 50 MB of input per measurement, at least one parse.
      const std::size_t rounds = std::max<std::size_t>(1, 50'000'000 / input.size());
      bool ok = true;
      const auto start = std::chrono::steady_clock::now();
      for (std::size_t r = 0; r < rounds; ++r) ok = ok && tovina::url::parse(input).has_value();
      const auto elapsed = std::chrono::steady_clock::now() - start;
      const double ns = std::chrono::duration<double, std::nano>(elapsed).count();
      std::printf(" %12.2f%s", ns / static_cast<double>(rounds * input.size()), ok ? "" : "!");
    }
    std::printf("\n");
  }
  std::printf("(! marks a shape whose input failed to parse)\n");
  return 0;
}
