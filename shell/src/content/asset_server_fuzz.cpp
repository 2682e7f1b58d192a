// Fuzzes everything a page can steer on the private scheme: the request address, and the
// sniffer, MIME rules, origin helper and Brotli decoder over arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/asset_server.h"
#include "content/content_sniffer.h"

namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovina::content;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::span<const std::uint8_t> bytes(data, size);

  std::string path = request_path(text);
  if (!valid_utf8(path)) std::abort();
  // The embedded table has its default document, so every address is answered with a file.
  Response response = serve(AssetTable::embedded(), text, "tovina://localhost");
  if (response.status != 200 || response.headers.size() != 2) std::abort();
  Response prefixed = serve(AssetTable::embedded(), "tovina://localhost/" + std::string(text),
                            "tovina://localhost");
  if (prefixed.status != 200 || prefixed.body.empty()) std::abort();

  (void)sniff_content_type(bytes);
  if (mime_type(path, bytes).empty()) std::abort();
  (void)origin_of(text);

  AssetTable::Entry entries[] = {{"/index.html", bytes}};
  AssetTable table(entries);
  Response fallback = serve(table, "tovina://localhost/x", "null");
  if (fallback.status != 200 && fallback.status != 500) std::abort();
  return 0;
}
