// Fuzzes what a page controls on its way into the bridge: the document URL (origin kind),
// the command name (access check) and the argument object (argument reader); and the text
// helpers that read typed addresses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "manifest/description.h"
#include "webview/arguments.h"
#include "webview/bridge.h"

namespace {

const tovina::manifest::Context& context() {
  static const tovina::manifest::Context ctx = *tovina::manifest::build_context_for(true);
  return ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Three fields split at the first two NUL bytes: URL, command, JSON arguments.
  const auto a = input.find('\0');
  const std::string_view url = input.substr(0, a);
  std::string_view rest = a == std::string_view::npos ? std::string_view() : input.substr(a + 1);
  const auto b = rest.find('\0');
  const std::string_view command = rest.substr(0, b);
  const std::string_view args =
      b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);

  const auto& ctx = context();
  static const auto description = tovina::manifest::describe(ctx);
  const auto origin = tovina::webview::origin_of(url, description);
  const auto decision = tovina::acl::resolve(ctx.acl, command, "main", "main", origin);
  // A remote page may never pass, whatever it sends.
  if (origin.kind == tovina::webview::OriginKind::Remote &&
      decision != tovina::acl::Decision::Refused) {
    __builtin_trap();
  }
  tovina::acl::glob_match(command, url);

  // Trimming gives a piece of its input, is idempotent, and keeps valid text valid.
  const std::string_view trimmed = tovina::text::trim_unicode_whitespace(input);
  if (!trimmed.empty() && (trimmed.data() < input.data() ||
                           trimmed.data() + trimmed.size() > input.data() + input.size())) {
    __builtin_trap();
  }
  if (tovina::text::trim_unicode_whitespace(trimmed) != trimmed) __builtin_trap();
  if (tovina::text::is_valid_utf8(input) && !tovina::text::is_valid_utf8(trimmed)) {
    __builtin_trap();
  }

  tovina::webview::Invoke call;
  call.command = std::string(command);
  call.payload = nlohmann::json::parse(args, nullptr, false);
  (void)tovina::webview::string_arg(call, "cmd", "key");
  (void)tovina::webview::string_list_arg(call, "cmd", "paths");
  (void)tovina::webview::number_arg(call, "cmd", "x");
  return 0;
}
